// Bridge round trip: 1,000 invokes of a trivial sync command (test_echo), one after the other,
// timed in the page from the call to its answer. Prints p50 and p99 (goal: p50 ≤ 1 ms), the mean
// (total time / calls, free of the clock's step) and the step of the page's clock, which WebKit
// coarsens.
import { test } from 'node:test';

import { startApp } from '../harness.mjs';

const calls = 1000;

test(`bridge round trip over ${calls} calls`, async () => {
  const app = await startApp();
  try {
    const result = await app.executeAsync(
      `const [count, done] = arguments;
       const { invoke } = window.__tallowmereTest;
       (async () => {
         for (let i = 0; i < 50; i++) await invoke('test_echo', { tag: i }); // warm up
         const times = [];
         const first = performance.now();
         for (let i = 0; i < count; i++) {
           const start = performance.now();
           await invoke('test_echo', { tag: i });
           times.push(performance.now() - start);
         }
         const total = performance.now() - first;
         let step = Infinity;
         for (let i = 0, last = performance.now(); i < 100000 && step === Infinity; i++) {
           const now = performance.now();
           if (now > last) step = now - last;
         }
         return { times, total, step };
       })().then(done, (error) => done(String(error)));`,
      [calls],
    );
    if (typeof result === 'string') throw new Error(result);
    const { times, total, step } = result;
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(
      `bridge round trip (${calls} sync calls): p50 ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, ` +
        `max ${times[times.length - 1].toFixed(3)} ms, mean ${(total / calls).toFixed(3)} ms ` +
        `(page clock step ${step.toFixed(3)} ms)`,
    );
  } finally {
    await app.quit();
  }
});
