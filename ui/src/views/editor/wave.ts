// The live voice wave: a ring of the last 97 (min, max) level pairs drawn as
// a closed band 190 by 32 units, new pairs sliding in from the right.
import { timing } from '../../lib/timing';

export const ringSize = 97;
const points = 96;
const middle = 16;
const maxNew = 5;
export const flatLine = 'M0,16 H190';

const asinh14 = Math.asinh(14);

/** A 16-bit level as units from the middle line: ±14 at full scale, loud parts softened. */
export function waveScale(v: number): number {
  return (14 * Math.asinh((14 * v) / 32767)) / asinh14;
}

export type LevelPair = [number, number];

export class WaveRing {
  private min = new Float64Array(ringSize);
  private max = new Float64Array(ringSize);
  private write = 0; // the oldest pair, overwritten next
  private arrival = 0;
  newPairs = 0;

  constructor(private readonly reducedMotion: boolean) {}

  /**
   * Takes a batch; answers "flat" when it and the whole ring are silent (the
   * flat line is drawn at once), else "frame" (draw on the next frames).
   */
  add(pairs: LevelPair[], now: number, framePending: boolean): 'flat' | 'frame' | 'none' {
    if (pairs.length === 0) return 'none';
    const batch = pairs.slice(-ringSize);
    let batchSilent = true;
    for (const [lo, hi] of batch) {
      if (lo !== 0 || hi !== 0) batchSilent = false;
      this.min[this.write] = waveScale(lo);
      this.max[this.write] = waveScale(hi);
      this.write = (this.write + 1) % ringSize;
    }
    if (batchSilent && !framePending && this.ringSilent()) return 'flat';
    this.arrival = now;
    this.newPairs = this.reducedMotion ? 0 : Math.min(batch.length, maxNew);
    return 'frame';
  }

  private ringSilent(): boolean {
    return this.min.every((v) => v === 0) && this.max.every((v) => v === 0);
  }

  /** How far the new pairs have slid in at `now`. */
  shift(now: number): number {
    if (this.reducedMotion) return 0;
    return Math.min(this.newPairs, Math.max(0, (now - this.arrival) / timing.waveStep));
  }

  /** Whether another frame is needed after drawing at `now`. */
  sliding(now: number): boolean {
    return !this.reducedMotion && this.shift(now) < this.newPairs;
  }

  /** The band's path at `now`. */
  path(now: number): string {
    const end = points - this.newPairs + this.shift(now);
    const upper: string[] = [];
    const lower: string[] = [];
    for (let t = 0; t < points; t++) {
      const p = Math.max(0, end - (points - 1) + t);
      const i = Math.floor(p);
      const j = Math.min(i + 1, ringSize - 1);
      const f = p - i;
      const at = (k: number) => (this.write + k) % ringSize;
      const lo = this.min[at(i)] + (this.min[at(j)] - this.min[at(i)]) * f;
      const hi = this.max[at(i)] + (this.max[at(j)] - this.max[at(i)]) * f;
      upper.push(`${2 * t},${(middle - hi).toFixed(2)}`);
      lower.push(`${2 * t},${(middle - lo).toFixed(2)}`);
    }
    return `M${upper.join(' L')} L${lower.reverse().join(' L')} Z`;
  }
}
