// Text painted by a moving highlight, for what is still in progress.
import type { CSSProperties, ElementType } from 'react';

export function shimmerKeyframesName(duration: number, repeatDelay: number): string {
  if (repeatDelay <= 0) return 'tallowmere-text-shimmer';
  const percent = (duration / (duration + repeatDelay)) * 100;
  return `tallowmere-text-shimmer-delayed-${Math.round(percent * 1000)}`;
}

// With a repeat delay the band crosses in the first p percent of the period and then rests.
function keyframes(name: string, duration: number, repeatDelay: number): string {
  if (repeatDelay <= 0)
    return `@keyframes ${name}{from{background-position:100% 0}to{background-position:0% 0}}`;
  const percent = (duration / (duration + repeatDelay)) * 100;
  return (
    `@keyframes ${name}{0%{background-position:100% 0}` +
    `${percent.toFixed(3)}%{background-position:0% 0}100%{background-position:0% 0}}`
  );
}

export interface ShimmerTextProps {
  text: string;
  as?: ElementType;
  duration?: number;
  spread?: number;
  repeatDelay?: number;
  className?: string;
  style?: CSSProperties;
}

export function ShimmerText({
  text,
  as: Element = 'span',
  duration = 2,
  spread = 2,
  repeatDelay = 0,
  className,
  style,
}: ShimmerTextProps) {
  const name = shimmerKeyframesName(duration, repeatDelay);
  const band = Array.from(text).length * spread;
  const look = {
    '--spread': `${band}px`,
    color: 'transparent',
    backgroundImage:
      'linear-gradient(90deg, transparent calc(50% - var(--spread)), var(--text) 50%, transparent calc(50% + var(--spread))), linear-gradient(var(--text-muted), var(--text-muted))',
    backgroundSize: '250% 100%, auto',
    backgroundRepeat: 'no-repeat, padding-box',
    backgroundClip: 'text',
    WebkitBackgroundClip: 'text',
    animation: `${name} ${duration + repeatDelay}s linear infinite`,
    ...style,
  } as CSSProperties;
  return (
    <>
      <style>{keyframes(name, duration, repeatDelay)}</style>
      <Element className={className} style={look} data-shimmer="">
        {text}
      </Element>
    </>
  );
}
