import { describe, expect, it } from 'vitest';
import { FrameHeightTracker, frameHeightLimit, type MeasureCause } from './frameHelpers';

type Step = [number, MeasureCause, number | undefined];

describe('FrameHeightTracker', () => {
  it.each<[string, Step[]]>([
    [
      'follows a mail that grows as it loads',
      [
        [300, 'load', 300],
        [300, 'resize', undefined],
        [420, 'image', 420],
        [500, 'resize', 500],
      ],
    ],
    [
      'stops following resizes after three equal growths in a row, images still measure',
      [
        [800, 'load', 800],
        [921, 'resize', 921],
        [1042, 'resize', 1042],
        [1163, 'resize', 1163],
        [1284, 'resize', undefined],
        [1400, 'image', 1400],
      ],
    ],
    [
      'keeps following when growths differ',
      [
        [100, 'load', 100],
        [200, 'resize', 200],
        [250, 'resize', 250],
        [350, 'resize', 350],
        [450, 'resize', 450],
      ],
    ],
    [
      'caps the height and ignores a zero height',
      [
        [0, 'load', undefined],
        [900_000, 'load', frameHeightLimit],
      ],
    ],
  ])('%s', (_what, steps) => {
    const tracker = new FrameHeightTracker();
    for (const [measured, cause, expected] of steps) {
      expect(tracker.measure(measured, cause)).toBe(expected);
    }
  });
});
