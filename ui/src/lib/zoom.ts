// The zoom keys of every window: Ctrl with +, -, 0 steps the interface scale.
import { dispatchOp, reportError } from './core';

/** Interface scales in percent; 0 is "Auto". */
export const scaleSteps = [0, 90, 100, 110, 125, 150];

const upKeys = new Set(['+', '=', 'Add']);
const downKeys = new Set(['-', 'Subtract']);

/** The scale a zoom key asks for, or null when the key is no zoom key. */
export function zoomTarget(
  key: { key: string; ctrlKey: boolean; altKey: boolean },
  scale: number,
): number | null {
  if (!key.ctrlKey || key.altKey) return null;
  if (key.key === '0') return 0;
  const up = upKeys.has(key.key);
  if (!up && !downKeys.has(key.key)) return null;
  const at = scaleSteps.indexOf(scale === 0 ? 100 : scale);
  const from = at < 0 ? scaleSteps.indexOf(100) : at;
  const lowest = scaleSteps.indexOf(90);
  const highest = scaleSteps.indexOf(150);
  const next = Math.min(highest, Math.max(lowest, from + (up ? 1 : -1)));
  return scaleSteps[next];
}

export function handleZoomKey(event: KeyboardEvent, settings: { scale?: number } | undefined): void {
  const value = zoomTarget(event, settings?.scale ?? 0);
  if (value === null) return;
  event.preventDefault();
  dispatchOp('setting', { key: 'scale', value }).catch(reportError);
}
