// Reading the text of an 80 x 25 text screen back from its pixels, for the
// page's test. Each character cell becomes the set of its pixels that differ
// from the cell's commonest colour, so light-on-dark and dark-on-light cells
// of one character look alike; a table made from a screen of known text
// names each such shape.

// The shapes of a frame's cells, row by row, as hex strings. data holds
// `channels` bytes a pixel. Self-contained: it also runs inside the page.
export function cellShapes(data, width, height, channels) {
  const cellWidth = width / 80, cellHeight = height / 25;
  const rows = [];
  for (let row = 0; row < 25; row++) {
    const shapes = [];
    for (let column = 0; column < 80; column++) {
      const colours = [];
      const counts = new Map();
      for (let y = 0; y < cellHeight; y++) {
        for (let x = 0; x < cellWidth; x++) {
          const at = ((row * cellHeight + y) * width + column * cellWidth + x) * channels;
          const colour = (data[at] << 16) | (data[at + 1] << 8) | data[at + 2];
          colours.push(colour);
          counts.set(colour, (counts.get(colour) || 0) + 1);
        }
      }
      let background = colours[0];
      for (const [colour, count] of counts) if (count > counts.get(background)) background = colour;
      let shape = '';
      for (let at = 0; at < colours.length; at += 4) {
        let nibble = 0;
        for (let bit = 0; bit < 4 && at + bit < colours.length; bit++) {
          if (colours[at + bit] !== background) nibble |= 1 << bit;
        }
        shape += nibble.toString(16);
      }
      shapes.push(shape);
    }
    rows.push(shapes);
  }
  return { rows, cellWidth, cellHeight };
}

const pixelsOf = (shape) => [...shape].flatMap((nibble) => {
  const value = parseInt(nibble, 16);
  return [value & 1, (value >> 1) & 1, (value >> 2) & 1, (value >> 3) & 1];
});

// A reader from a calibration screen whose first rows show `lines`, one
// character a cell from column 1, with the prompt and its cursor on the row
// below them. A cell the table does not know is looked up once more with
// the cursor's pixel rows left out, and reads as U+FFFD when that fails too.
export function makeReader(calibration, lines) {
  const { rows, cellWidth } = calibration;
  const blank = '0'.repeat(rows[0][0].length);
  const cursorPixels = pixelsOf(rows[lines.length][4]);
  const cursorRows = new Set(cursorPixels.flatMap((on, at) => (on ? [Math.floor(at / cellWidth)] : [])));
  if (cursorRows.size === 0) throw new Error('the calibration screen shows no cursor');
  const withoutCursor = (shape) => pixelsOf(shape)
    .map((on, at) => (cursorRows.has(Math.floor(at / cellWidth)) ? 0 : on)).join('');
  const exact = new Map([[blank, ' ']]);
  const uncursored = new Map([[withoutCursor(blank), ' ']]);
  lines.forEach((line, row) => {
    [...line].forEach((character, column) => {
      const shape = rows[row][column];
      if (exact.has(shape)) throw new Error(`characters ${exact.get(shape)} and ${character} look alike`);
      exact.set(shape, character);
      const cut = withoutCursor(shape);
      if (!uncursored.has(cut)) uncursored.set(cut, character);
    });
  });
  return (screen) => screen.rows.map((shapes) => shapes.map((shape) =>
    exact.get(shape) ?? uncursored.get(withoutCursor(shape)) ?? '\ufffd',
  ).join('').trimEnd());
}

// The printable ASCII characters but the blank, in two lines that fit 80 columns.
export const calibrationLines = (() => {
  let all = '';
  for (let code = 33; code < 127; code++) all += String.fromCharCode(code);
  return [all.slice(0, 47), all.slice(47)];
})();
