// Sliders: previews go to the core at most one at a time and one per frame,
// always with the newest value; a commit goes at once.
import { reportError } from './core';

export interface PreviewCommit {
  preview(value: number): void;
  commit(value: number): Promise<void>;
  finish(): Promise<void>;
}

export function createPreviewCommit(send: (value: number, isPreview: boolean) => Promise<unknown>): PreviewCommit {
  let latest = 0;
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

  const commit = async (value: number) => {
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
