// The " Working  " display on row 25 that the conversions count on with:
// its cells made ready ahead, in two colours that alternate, and for runs
// of data lines a ring of frames that the screen takes in one move.
#pragma once

namespace hexconv {

// Row 25 cleared, then " Working  " and byteCount, in colours that
// alternate from one call to the next.
void showWorking();
// byteCount grown by 32 and shown, `lines` times over: the displays of as
// many data lines.
void showWorkingLines(int lines);

// Row 25 written with another text: the display's cells are not what it shows.
void dropWorking();

}  // namespace hexconv
