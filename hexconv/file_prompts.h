// The file prompts of both conversions and the row-25 routines: the status
// line with its two name fields, the names typed key by key, the input
// tested and opened, the output created; the first " Working  " display
// (working_display.h) ends them.
#pragma once

namespace hexconv {

constexpr int nameFieldLength = 14;
constexpr int inputFieldColumn = 6;
constexpr int outputFieldColumn = 26;

// Both files open, byteCount and checksum 0, the first progress display
// shown. `label` is "HEX= " (C) or "BIN= " (H); "BIN" reads the input as
// blocks and writes the output as text, anything else the other way round.
void promptForFiles(const char* label);

// Row 25: the label, the input field, " OUT= " and the output field; the
// cursor then goes to the current field.
void showStatusLine();

// Row 25 blanked over clearWidth columns; the cursor at its column 1.
void clearStatusLine();

// The name typed into the field at the cursor, the default drive put in
// front when it has none; returns its length (2 to 16), `name` zero-ended.
int readFileName(char* name);

// The input name typed until one opens (" NOT FOUND " otherwise), then the
// input opened for the conversion.
void openInputFile();

// The output name typed and the output created; any failure ends the run.
void openOutputFile();

// A short wait that leaves what row 25 shows readable.
void pause();

}  // namespace hexconv
