// What the page's machine starts with on drives B: and D:.

const text = (s) => new TextEncoder().encode(s.replace(/\n/g, '\r\n'));

// A small program that prints a line, followed by a table of every byte
// value (never run), so that its hex text shows all 256 pairs. 286 bytes:
// not a whole number of 128-byte records, so a round trip shows the zeros
// that complete the last one.
function helloProgram() {
  const message = text('Hello from drive B:\n');
  const code = [
    0xb4, 0x09,             // mov ah, 09h     print string
    0xba, 0x08, 0x01,       // mov dx, 0108h   the message, after this code
    0xcd, 0x21,             // int 21h
    0xc3,                   // ret             back to DOS
  ];
  const bytes = new Uint8Array(code.length + message.length + 1 + 256);
  bytes.set(code, 0);
  bytes.set(message, code.length);
  bytes[code.length + message.length] = 0x24; // "$" ends the printed text
  for (let value = 0; value < 256; value++) bytes[code.length + message.length + 1 + value] = value;
  return bytes;
}

export const sampleName = 'HELLO.COM';

// Each drive is a map of DOS paths (backslashes) to contents.
export const drives = {
  B: { [sampleName]: helloProgram() },
  D: {
    'README.TXT': text('A small tree for SUBDIRS to walk.\n'),
    'DOCS\\GUIDE.TXT': text('Guide\n'),
    'DOCS\\OLD\\NOTES.TXT': text('Old notes\n'),
    'GAMES\\CHESS.EXE': new Uint8Array([0x4d, 0x5a, 0, 0]),
    'GAMES\\SAVES\\GAME1.SAV': new Uint8Array([1, 2, 3]),
    'SRC\\MAIN.C': text('int main(void) { return 0; }\n'),
    'SRC\\LIB\\UTIL.C': text('int util(void) { return 1; }\n'),
    'SRC\\LIB\\UTIL.H': text('int util(void);\n'),
  },
};
