// Sliders: previews go to the core at most one at a time and one per frame,
// always with the newest value; a commit goes at once.
import { reportError } from './core';

export interface PreviewCommit<V = number> {
  preview(value: V): void;
  commit(value: V): Promise<void>;
  finish(): Promise<void>;
}

// V is the slider's value; a commit may also carry another value (a reset).
export function createPreviewCommit<V = number>(
  send: (value: V, isPreview: boolean) => Promise<unknown>,
): PreviewCommit<V> {
  let latest = undefined as V;
  let waiting = false;
  let inFlight = false;
  let uncommitted = false;
  let frame: number | null = null;

  const schedule = () => {
    if (frame !== null || inFlight || !waiting) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      waiting = false;
      inFlight = true;
      let sent: Promise<unknown>;
      try {
        sent = Promise.resolve(send(latest, true));
      } catch (error) {
        sent = Promise.reject(error);
      }
      sent.catch(reportError).finally(() => {
        inFlight = false;
        schedule();
      });
    });
  };

  const commit = async (value: V) => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    waiting = false;
    uncommitted = false;
    try {
      await send(value, false);
    } catch (error) {
      reportError(error);
    }
  };

  return {
    preview(value) {
      latest = value;
      waiting = true;
      uncommitted = true;
      schedule();
    },
    commit,
    async finish() {
      if (uncommitted) await commit(latest);
    },
  };
}

/** The filled share of a 30..100 opacity slider's track, as CSS. */
export function sliderFill(value: number): string {
  return `${((value - 30) / 70) * 100}%`;
}
