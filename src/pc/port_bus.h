#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// A device of the machine.  The machine owns its devices through this base
// and destroys them, latest fitted first, before its core parts.
class Device {
public:
    Device() = default;
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
};

class PortBus;

// A device that answers at I/O ports.  It leaves the bus it is attached to
// when it is destroyed, so the bus never calls a device that is gone.
class PortDevice : public Device {
public:
    ~PortDevice() override;
    virtual std::uint8_t port_read(std::uint16_t port) = 0;
    virtual void port_write(std::uint16_t port, std::uint8_t value) = 0;

private:
    friend class PortBus;
    PortBus* bus_ = nullptr;
};

// The I/O bus: each port answered by at most one device.  Reads of a port
// that no device answers give FFh (the bus floats high); writes to it go
// nowhere.  A later attach over the same ports takes them over.
class PortBus {
public:
    PortBus() = default;
    ~PortBus();  // the devices still attached forget the bus
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;
    void attach(std::uint16_t first, std::uint16_t last, PortDevice* device);
    void detach(PortDevice* device);
    std::uint8_t read(std::uint16_t port);  // FFh where nothing answers
    void write(std::uint16_t port, std::uint8_t value);
    PortDevice* device_at(std::uint16_t port) const;

private:
    struct Range {
        std::uint16_t first, last;
        PortDevice* device;
    };
    std::vector<Range> ranges_;  // latest attach first
};

}  // namespace pc
