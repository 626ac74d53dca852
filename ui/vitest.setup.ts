import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// The suite runs beside the C++ and real-window tests under ctest -j: on a busy machine a render
// can take seconds, and Testing Library's one-second wait for what should appear would fail it.
configure({ asyncUtilTimeout: 10_000 });

// Radix's select captures the pointer on its trigger and scrolls its chosen item into view;
// jsdom has PointerEvent but neither of those.
if (typeof Element !== 'undefined') {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
}
