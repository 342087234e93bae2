// Starting the emulated PC. Now and then a start dies within its first
// second: the emulator's loop stops (it no longer sleeps between its time
// slices, no frame comes, keys do nothing) though its worker still answers
// messages. A start is therefore watched for a while, and one that stopped
// is ended and made again.

// The machine's settings: a 386-class processor without a speed limit, no
// sound, and an autoexec of these lines.
export function configuration(autoexec) {
  return [
    '[sdl]', 'autolock=false',
    '[dosbox]', 'machine=svga_s3', 'memsize=16',
    '[cpu]', 'core=normal', 'cputype=pentium', 'cycles=max',
    '[mixer]', 'nosound=true',
    '[dos]', 'keyboardlayout=none',
    '[autoexec]', '@echo off', ...autoexec,
  ].join('\n') + '\n';
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How many times the emulator's loop has slept, or null when it does not
// answer within answerMs.
async function sleepCount(machine, answerMs) {
  const stats = await Promise.race([machine.asyncifyStats(), pause(answerMs).then(() => null)]);
  return stats ? stats.sleepCount : null;
}

// Whether the loop goes on for watchMs, answering and never standing still
// for stallMs.
async function keepsRunning(machine, { watchMs, stallMs, answerMs }) {
  const start = Date.now();
  let last = await sleepCount(machine, answerMs), changed = Date.now();
  if (last === null) return false;
  while (Date.now() - start < watchMs) {
    await pause(stallMs / 4);
    const now = await sleepCount(machine, answerMs);
    if (now === null) return false;
    if (now !== last) {
      last = now;
      changed = Date.now();
    } else if (Date.now() - changed >= stallMs) {
      return false;
    }
  }
  return true;
}

// A running machine from these files and settings (the emulator's init
// entries). onStart sees each start at once, so that its frames can be
// shown while it is watched.
export async function startMachine(emulators, init, onStart = () => {}, watch = {}) {
  // A loaded machine can hold the emulator's loop for a second or more:
  // only a loop that stands still for longer is taken for a dead start.
  const { tries = 4, watchMs = 3000, stallMs = 2000, answerMs = 3000 } = watch;
  for (let attempt = 1; ; attempt++) {
    const machine = await emulators.dosboxXWorker(init);
    onStart(machine);
    if (await keepsRunning(machine, { watchMs, stallMs, answerMs })) return machine;
    await Promise.race([machine.exit(), pause(2000)]);
    if (attempt === tries) throw new Error(`the emulator stopped at its start ${tries} times`);
    console.warn('the emulator stopped at its start; starting it again');
  }
}
