// Starting the machine over an emulator whose starts may die: a start whose
// loop stands still, or that no longer answers, is ended and made again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startMachine } from './machine.mjs';

// A start whose loop sleeps `rate` times a call of asyncifyStats (0: it
// stopped), or never answers (null).
function fakeStart(rate) {
  let sleeps = 0;
  const start = {
    exited: false,
    asyncifyStats: () => (rate === null ? new Promise(() => {})
                                        : Promise.resolve({ sleepCount: (sleeps += rate) })),
    exit: async () => { start.exited = true; },
  };
  return start;
}

function fakeEmulators(rates) {
  const starts = rates.map(fakeStart);
  let next = 0;
  return { starts, dosboxXWorker: async () => starts[next++] };
}

const quick = { watchMs: 400, stallMs: 200, answerMs: 100 };

test('a start that keeps running is kept', async () => {
  const emulators = fakeEmulators([5]);
  const seen = [];
  assert.equal(await startMachine(emulators, [], (start) => seen.push(start), quick), emulators.starts[0]);
  assert.deepEqual(seen, emulators.starts);
  assert.equal(emulators.starts[0].exited, false);
});

test('starts that stopped or went silent are ended and made again', async () => {
  const emulators = fakeEmulators([0, null, 3]);
  assert.equal(await startMachine(emulators, [], () => {}, quick), emulators.starts[2]);
  assert.deepEqual(emulators.starts.map((start) => start.exited), [true, true, false]);
});

test('after four starts that stopped it gives up', async () => {
  const emulators = fakeEmulators([0, 0, 0, 0, 5]);
  await assert.rejects(startMachine(emulators, [], () => {}, quick), /stopped at its start 4 times/);
  assert.deepEqual(emulators.starts.map((start) => start.exited), [true, true, true, true, false]);
});
