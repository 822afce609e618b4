// The mouse driver interface: calls of the resident driver on interrupt 33h,
// and the click flag raised by the program's event handler.
#pragma once

#include <cstdint>

namespace zeb {

// 1 after a left-button press that no one has taken yet; raised only by
// mou_handler, cleared by whoever takes the click.  Not a counter: presses
// while it is 1 merge into one.
extern volatile std::int16_t mou_pending;

int mouse_detect();  // resets the driver; 1 when one is installed, else 0
void mouse_on();     // show the cursor (the driver counts shows and hides)
void mouse_off();    // hide it
void get_mouse_position(int* X, int* Y);
void move_mouse_pointer(int X, int Y);
void set_mouse_area(int X1, int Y1, int X2, int Y2);
// Condition mask: bit 0 movement, 1 left pressed, 2 left released,
// 3 right pressed, 4 right released.  Mask 0 withdraws the handler.
void set_event_handler(int event, int segment, int offset);
void exchange_event_handler(int event, int segment, int offset, int* old_event, int* old_segment, int* old_offset);

// The event handler the driver calls: raises mou_pending and nothing else.
void mou_handler();

}  // namespace zeb
