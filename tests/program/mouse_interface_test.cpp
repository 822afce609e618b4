// The program's mouse interface over the driver: the calls the program makes
// no use of today (moving the pointer, its area, exchanging the handler) do
// what their names say, so that code relying on them later finds them right.
#include "view_fixture.h"

namespace {

using view_test::ViewTest;

class MouseInterface : public ViewTest {};

TEST_F(MouseInterface, MovingThePointerIsReadBack) {
    zeb::move_mouse_pointer(100, 200);
    EXPECT_EQ(m().mouse()->x(), 100);
    EXPECT_EQ(m().mouse()->y(), 200);
    int x = -1, y = -1;
    zeb::get_mouse_position(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
}

TEST_F(MouseInterface, TheAreaHoldsThePointerOnBothAxes) {
    zeb::set_mouse_area(10, 20, 300, 400);
    m().mouse()->host_move(639, 479);
    EXPECT_EQ(m().mouse()->x(), 300);
    EXPECT_EQ(m().mouse()->y(), 400);
    m().mouse()->host_move(0, 0);
    EXPECT_EQ(m().mouse()->x(), 10);
    EXPECT_EQ(m().mouse()->y(), 20);
    m().mouse()->host_move(150, 250);
    EXPECT_EQ(m().mouse()->x(), 150);
    EXPECT_EQ(m().mouse()->y(), 250);
}

void other_handler() {}

TEST_F(MouseInterface, ExchangingTheHandlerInstallsTheNewAndGivesTheOld) {
    const std::uint32_t old = zeb::far_address(zeb::mou_handler);
    const std::uint32_t fresh = zeb::far_address(other_handler);
    int event = -1, segment = -1, offset = -1;
    zeb::exchange_event_handler(8, static_cast<int>(zeb::far_segment(fresh)), static_cast<int>(zeb::far_offset(fresh)),
                                &event, &segment, &offset);
    EXPECT_EQ(event, 2);  // as start-up installs it: the left button's press
    EXPECT_EQ(static_cast<std::uint32_t>(segment), zeb::far_segment(old));
    EXPECT_EQ(static_cast<std::uint32_t>(offset), zeb::far_offset(old));
    EXPECT_EQ(m().mouse()->event_mask(), 8);
    EXPECT_EQ(m().mouse()->event_handler(), fresh);
}

}  // namespace
