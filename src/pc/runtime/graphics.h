// The graphics library the program draws with: the BGI calls it relies on,
// over the machine's 640 by 480, 16-colour screen.
#pragma once

namespace zeb {

// Drivers and modes.
constexpr int DETECT = 0;
constexpr int VGA = 9;
constexpr int VGAHI = 2;

// Results of graphresult().
constexpr int grOk = 0;
constexpr int grNoInitGraph = -1;
constexpr int grNotDetected = -2;
constexpr int grFileNotFound = -3;
constexpr int grInvalidDriver = -4;
constexpr int grNoLoadMem = -5;
constexpr int grNoScanMem = -6;
constexpr int grNoFloodMem = -7;
constexpr int grFontNotFound = -8;
constexpr int grNoFontMem = -9;
constexpr int grInvalidMode = -10;
constexpr int grError = -11;
constexpr int grIOerror = -12;
constexpr int grInvalidFont = -13;
constexpr int grInvalidFontNum = -14;
constexpr int grInvalidVersion = -18;

// Colours of the default palette.
enum COLORS {
    // The position in this list is the colour number, so the order must stay. Adding 8 to one of
    // the first eight gives its bright partner: BLUE 1 and LIGHTBLUE 9, BROWN 6 and YELLOW 14.
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    MAGENTA,
    BROWN,
    LIGHTGRAY,
    DARKGRAY,
    LIGHTBLUE,
    LIGHTGREEN,
    LIGHTCYAN,
    LIGHTRED,
    LIGHTMAGENTA,
    YELLOW,
    WHITE
};

constexpr int EMPTY_FILL = 0;
constexpr int SOLID_FILL = 1;
constexpr int SOLID_LINE = 0;
constexpr int NORM_WIDTH = 1;
constexpr int THICK_WIDTH = 3;
constexpr int COPY_PUT = 0;
// Putting the same image twice in the same place with XOR restores what was beneath: 5 ^ 3 is 6,
// and 6 ^ 3 is 5 again.
constexpr int XOR_PUT = 1;

struct fillsettingstype {
    int pattern;
    int color;
};
struct linesettingstype {
    int linestyle;
    // A 16-bit dash mask, which the BGI heeds only for its user-defined line style.
    unsigned upattern;
    int thickness;
};
struct viewporttype {
    int left, top, right, bottom, clip;
};

// The linked EGA/VGA driver image, registered from memory.
extern const unsigned char EGAVGA_driver[];
int registerbgidriver(const void* driver);
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void closegraph();
int graphresult();  // the last error code, then grOk again
const char* grapherrormsg(int errorcode);

int getmaxx();
int getmaxy();

void setcolor(int color);
int getcolor();
void setfillstyle(int pattern, int color);
void getfillsettings(fillsettingstype* fillinfo);
void setlinestyle(int linestyle, unsigned upattern, int thickness);
void getlinesettings(linesettingstype* lineinfo);
// The corners are absolute screen coordinates, while later drawing counts from the viewport's top
// left corner: with left at 100, a pixel put at x 5 lands on screen column 105.
void setviewport(int left, int top, int right, int bottom, int clip);
void getviewsettings(viewporttype* viewport);
void clearviewport();

void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);
void line(int x1, int y1, int x2, int y2);
// The points are x, y pairs, so numpoints of 4 reads eight ints.
void fillpoly(int numpoints, const int* polypoints);
void moveto(int x, int y);
void outtext(const char* textstring);
void outtextxy(int x, int y, const char* textstring);
int textwidth(const char* textstring);
int textheight(const char* textstring);

// Gives the bytes that getimage() will write for the same rectangle, so the buffer is sized from
// it first. Both corners are included: 0 to 7 is eight pixels wide.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);

}  // namespace zeb
