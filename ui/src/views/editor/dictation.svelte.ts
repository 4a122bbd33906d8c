// The compose window's dictation: one button that toggles (click) and talks
// (hold), following the core's "voice" events; recognised text goes into the
// body, or into a draft of its own when the body would grow over its limit.
import { dispatchOp, errorText, showNotice } from '../../lib/core';
import { timing } from '../../lib/timing';
import type { DictationSeam } from './compose';

export type VoicePhase = 'idle' | 'loading' | 'recording' | 'transcribing' | 'done' | 'error';

export interface VoicePayload {
  phase: VoicePhase;
  progress?: number;
  text?: string;
  session?: number;
}

/** What the dictation needs of the editor. */
export interface DictationHost {
  body(): string;
  /** The refusal message for a new body, or null when it fits. */
  validateBody(next: string): string | null;
  /** Takes a dictated body: sets it, marks the note as voice, counts an edit. */
  takeBody(next: string): void;
  report(error: unknown): void;
}

/** Shown for an error the core sent without a sentence of its own. */
export const dictationFailed = 'Diktat ist nicht verfügbar.';

export const overflowNotice = 'Das Diktat wurde als eigener Entwurf gespeichert.';

/** The body with recognised text appended: a blank between, unless the body is empty or ends in white space. */
export function joinDictation(body: string, text: string): string {
  if (body === '' || /\s$/u.test(body)) return body + text;
  return `${body} ${text}`;
}

const running = (phase: VoicePhase) => phase === 'recording' || phase === 'loading';

export function createDictation(host: DictationHost, now: () => number = () => performance.now()) {
  const state = $state({ phase: 'idle' as VoicePhase, progress: 0, dictating: false, waveSession: 0 });
  let press: { pointer: number; at: number; started: boolean } | null = null;
  let stopWaiters: Array<() => void> = [];
  let overflow = '';
  let overflowSave: Promise<void> | null = null;

  const send = (action: 'start' | 'stop' | 'cancel') => dispatchOp('voice', { action });

  function settleWaiters(): void {
    const waiters = stopWaiters;
    stopWaiters = [];
    for (const resolve of waiters) resolve();
  }

  async function saveOverflow(): Promise<void> {
    while (overflow) {
      if (!overflowSave) {
        const text = overflow;
        overflowSave = dispatchOp('voice-drafts', { text })
          .then(() => {
            // Text dictated while this save ran stays for the next one.
            overflow = overflow.slice(text.length).trimStart();
            showNotice(overflowNotice).catch(host.report);
          })
          .finally(() => (overflowSave = null));
      }
      await overflowSave;
    }
    if (overflowSave) await overflowSave;
  }

  function onVoiceEvent(payload: VoicePayload): void {
    if (!payload || typeof payload.phase !== 'string') return;
    // A late report of a dictation the user already stopped.
    if (running(payload.phase) && !state.dictating) return;
    state.phase = payload.phase;
    if (payload.phase === 'recording') state.waveSession = payload.session ?? 0;
    state.progress = payload.progress ?? 0;
    if (payload.phase === 'done') {
      const text = payload.text ?? '';
      if (text) {
        const next = joinDictation(host.body(), text);
        if (host.validateBody(next)) {
          // Kept whole: nothing dictated is lost when an earlier overflow is still waiting.
          overflow = overflow ? joinDictation(overflow, text) : text;
          saveOverflow().catch(host.report);
        } else {
          host.takeBody(next);
        }
      }
      state.phase = 'idle';
    }
    if (state.phase === 'error') host.report(payload.text || dictationFailed);
    if (state.phase === 'idle' || state.phase === 'error') {
      state.dictating = false;
      settleWaiters();
    }
  }

  async function toggleDictation(): Promise<void> {
    const phase = state.phase;
    if (running(phase)) {
      state.dictating = false;
      try {
        await send(phase === 'loading' ? 'cancel' : 'stop');
      } catch (error) {
        state.dictating = state.phase === 'recording';
        host.report(error);
      }
      return;
    }
    if (phase === 'transcribing') return;
    try {
      await saveOverflow();
    } catch (error) {
      host.report(error);
      return;
    }
    state.dictating = true;
    state.progress = 0;
    state.phase = 'loading';
    try {
      await send('start');
    } catch (error) {
      onVoiceEvent({ phase: 'error', text: errorText(error), progress: 0 });
    }
  }

  async function stopAndWait(): Promise<void> {
    const phase = state.phase;
    if (phase === 'idle' || phase === 'error') return;
    const stopped = new Promise<void>((resolve) => stopWaiters.push(resolve));
    try {
      await send(phase === 'loading' ? 'cancel' : 'stop');
    } catch (error) {
      // No dictation runs that could still report: do not wait for one.
      onVoiceEvent({ phase: 'error', text: errorText(error), progress: 0 });
    }
    await stopped;
  }

  async function cancel(): Promise<void> {
    if (state.phase === 'idle' || state.phase === 'error') return;
    state.dictating = false;
    // The core cancels dictation itself when the compose closes; a refusal must not keep it open.
    await send('cancel').catch(host.report);
  }

  // The button: a press starts or stops; a long press stops at the release.
  function pointerDown(e: PointerEvent): void {
    if (e.button !== 0 || !e.isPrimary || press) return;
    press = { pointer: e.pointerId, at: now(), started: state.phase === 'idle' || state.phase === 'error' };
    try {
      (e.currentTarget as Element | null)?.setPointerCapture?.(e.pointerId);
    } catch {
      // A pointer that is already gone is not captured; the press still counts.
    }
    void toggleDictation();
  }

  function endPushToTalk(e: PointerEvent, cancelled: boolean): void {
    if (!press || e.pointerId !== press.pointer) return;
    const { at, started } = press;
    press = null;
    if (!started || !state.dictating) return;
    if (cancelled) {
      state.dictating = false;
      send('cancel').catch(host.report);
    } else if (now() - at > timing.pushToTalk && running(state.phase)) {
      void toggleDictation();
    }
  }

  const seam: DictationSeam = { stopAndWait, cancel, saveOverflow };

  return {
    state,
    seam,
    onVoiceEvent,
    toggleDictation,
    pointerDown,
    pointerUp: (e: PointerEvent) => endPushToTalk(e, false),
    pointerCancel: (e: PointerEvent) => endPushToTalk(e, true),
    /** Recording is shown while the user dictates and the core records. */
    get recording(): boolean {
      return state.dictating && state.phase === 'recording';
    },
  };
}

export type Dictation = ReturnType<typeof createDictation>;
