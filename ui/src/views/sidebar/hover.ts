// The card preview that follows the mouse over the list, without the page:
// which card is wanted, which one the core was last told, and when to tell it.
// A new card goes out after two frames (or a fallback timeout), leaving the
// list after a longer pause, and after a scroll only once the list settled.
// Every "preview-card" carries a rising sequence so the core can drop old ones.
import { timing } from '../../lib/timing';

export type Point = { x: number; y: number };

export interface HoverPorts {
  call<T = unknown>(op: string, args?: object | null): Promise<T>;
  report(error: unknown): void;
  /** The card under a point of the page, or null. */
  cardAt(point: Point): number | null;
  /** Runs `run` at the next animation frame; answers what cancels it. */
  frame(run: () => void): () => void;
  /** The page point of the core's pointer fractions when it lies over the list, else null. */
  listPoint(fraction: [number, number]): Point | null;
  alive(): boolean;
}

/** `origin` is the page's time origin in ms; the sequence starts there in µs. */
export function createHoverPreview(ports: HoverPorts, origin: number) {
  let pointer: Point | null = null;
  let wanted: number | null = null;
  let lastSent: number | null = null;
  let sequence = Math.floor(origin * 1000);
  let cancelFrame: (() => void) | null = null;
  let pendingTimer: ReturnType<typeof setTimeout> | undefined;
  let settleTimer: ReturnType<typeof setTimeout> | undefined;

  const nextSequence = () => ++sequence;

  function cancelPending(): void {
    cancelFrame?.();
    cancelFrame = null;
    clearTimeout(pendingTimer);
    pendingTimer = undefined;
  }

  function schedule(id: number | null): void {
    if (id === wanted) return;
    cancelPending();
    wanted = id;
    if (id === null) {
      pendingTimer = setTimeout(() => send(null), timing.hoverEnd);
      return;
    }
    const fire = () => {
      if (wanted === id) send(id);
    };
    cancelFrame = ports.frame(() => {
      cancelFrame = ports.frame(fire);
    });
    pendingTimer = setTimeout(fire, timing.hoverSendFallback);
  }

  function send(id: number | null): void {
    cancelPending();
    wanted = id;
    if (id === lastSent) return;
    lastSent = id;
    const mine = nextSequence();
    ports.call('preview-card', { id, sequence: mine }).catch((error) => {
      if (sequence !== mine) return;
      lastSent = null;
      ports.report(error);
    });
  }

  /** The cards moved under a still pointer: looks again once they settle. */
  function recheck(): void {
    if (!pointer) return;
    cancelPending();
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => {
      settleTimer = undefined;
      if (pointer) send(ports.cardAt(pointer));
    }, timing.hoverSettle);
  }

  /** Forgets the pointer and anything not yet sent. */
  function reset(): void {
    clearTimeout(settleTimer);
    settleTimer = undefined;
    pointer = null;
    cancelPending();
    wanted = lastSent;
  }

  /** Ends the preview at once. */
  function end(): void {
    reset();
    send(null);
  }

  /** A mouse move over `card` (null off the cards). */
  function move(point: Point, card: number | null): void {
    pointer = point;
    if (!settleTimer) schedule(card);
  }

  /** The mouse came into the list; `target` is the card of the event's target. */
  function enter(point: Point, target: number | null): void {
    pointer = point;
    const card = ports.cardAt(point) ?? target;
    if (card !== null && card === lastSent) {
      // The core may have ended it meanwhile: show it again.
      wanted = null;
      lastSent = null;
    }
    schedule(card);
  }

  function leave(): void {
    reset();
    schedule(null);
  }

  function wheel(point: Point): void {
    pointer = point;
    recheck();
  }

  /** The rows changed: a still pointer may now stand over another card. */
  function listChanged(): void {
    if (pointer && !settleTimer && ports.cardAt(pointer) !== wanted) recheck();
  }

  /**
   * The panel appeared: the preview starts over from where the core says the
   * pointer stands; one shown before is ended when the pointer is not over a card.
   */
  function appeared(): void {
    const before = lastSent;
    reset();
    wanted = null;
    lastSent = null;
    const asked = sequence;
    ports
      .call<[number | null, number | null] | null>('panel-hover-point')
      .then((fraction) => {
        if (!ports.alive() || sequence !== asked || pointer) return;
        let card: number | null = null;
        if (fraction && fraction[0] !== null && fraction[1] !== null) {
          const point = ports.listPoint([fraction[0], fraction[1]]);
          if (point) {
            pointer = point;
            card = ports.cardAt(point);
          }
        }
        if (card !== null) {
          schedule(card);
        } else if (before !== null) {
          lastSent = before;
          send(null);
        }
      })
      .catch(ports.report);
  }

  /**
   * A card is being opened: its preview becomes the window (kept as shown when
   * `kept`). Answers the sequence the open request carries.
   */
  function opening(id: number, kept: boolean): number {
    reset();
    lastSent = kept ? id : null;
    wanted = id;
    return nextSequence();
  }

  return { send, recheck, reset, end, move, enter, leave, wheel, listChanged, appeared, opening };
}

export type HoverPreview = ReturnType<typeof createHoverPreview>;
