// The stop of a recording in progress, on its own so that it can be run at
// any moment of a transfer.
#pragma once

namespace zeb {

// Ends the recording that the card is running into buffer RECORD: halts the
// DSP, adds the bytes stored since the last finished block to the buffer's
// length and leaves the card status idle.  A block that has ended but whose
// interrupt has not been handled yet counts whole, once.  Nothing happens
// when the recording has already ended by itself.
void stop_recording();

}  // namespace zeb
