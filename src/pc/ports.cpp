// The I/O bus.
#include <algorithm>

#include "port_bus.h"

namespace pc {

PortDevice::~PortDevice() {
    if (bus_) bus_->detach(this);
}

PortBus::~PortBus() {
    for (const Range& r : ranges_) r.device->bus_ = nullptr;
}

// The new range goes in front of the older ones, which stay in the list: device_at() takes the
// first match, so an overlapped older device answers again once the newer one is detached. A null
// device or reversed range is ignored.
void PortBus::attach(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    if (device == nullptr || last < first) return;
    device->bus_ = this;
    ranges_.insert(ranges_.begin(), Range{first, last, device});
}

void PortBus::detach(PortDevice* device) {
    if (device && device->bus_ == this) device->bus_ = nullptr;
    // One call removes every range of the device, as it may have been attached more than once.
    std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

PortDevice* PortBus::device_at(std::uint16_t port) const {
    for (const Range& r : ranges_)
        if (port >= r.first && port <= r.last) return r.device;
    return nullptr;
}

std::uint8_t PortBus::read(std::uint16_t port) {
    PortDevice* device = device_at(port);
    return device ? device->port_read(port) : 0xFF;
}

void PortBus::write(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* device = device_at(port)) device->port_write(port, value);
}

}  // namespace pc
