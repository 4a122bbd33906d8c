// The compose window's own flow, kept apart from the editor it drives: taking
// requests from the core's compose queue, presenting, growing with the text
// and closing as a note, a draft, a discard or an empty draft.
//
// The editor hands itself over as `ComposeHost`; dictation plugs in through
// `dictation` (stop and wait, store an overflow) when it exists.
import { tick } from 'svelte';
import type { Attachment } from '../../lib/core';
import { dispatchOp, showNotice } from '../../lib/core';
import type { ViewRecord } from '../../lib/root';

export interface ComposeRequest extends ViewRecord {
  id?: number | null;
  image?: string | null;
  owner?: string;
  mode?: string;
  pinned?: boolean;
  always_on_top?: boolean;
  at?: [number, number] | null;
}

export interface DictationSeam {
  stopAndWait(): Promise<void>;
  cancel(): Promise<void>;
  saveOverflow(): Promise<void>;
}

export interface ComposeHost {
  generation(): number;
  alive(): boolean;
  closing(): boolean;
  noteId(): number | null;
  pinned(): boolean;
  alwaysOnTop(): boolean;
  hasContent(): boolean;
  isDraft(): boolean;
  setPinned(value: boolean): void;
  setCreatedNow(): void;
  appendImage(image: Attachment): void;
  loadNote(request: ComposeRequest): Promise<void>;
  flushSave(): Promise<void>;
  waitForQueues(): Promise<void>;
  focusBody(): void;
  report(error: unknown): void;
  /** Runs a close that was asked for before the compose was open; true when one ran. */
  runPendingClose(): boolean;
  markOpen(): void;
  isOpen(): boolean;
}

/** What `applyComposeRequest` decides, in rule order. */
export type ComposeAction = 'append-image' | 'fresh' | 'toggle-pin' | 'keep' | 'pinned-notice' | 'replace';

export function composeAction(
  request: ComposeRequest,
  state: { noteId: number | null; pinned: boolean; hasContent: boolean; isDraft: boolean },
): ComposeAction {
  if (request.image) return 'append-image';
  const id = request.id ?? null;
  const fresh = request.owner === 'panel' && id === null && !state.pinned && state.hasContent;
  if (fresh) return 'fresh';
  const same = id !== null && id === state.noteId;
  if (same && request.mode === 'toggle-pin') return 'toggle-pin';
  if (same || (id === null && !state.isDraft)) return 'keep';
  if (state.pinned && state.hasContent) return 'pinned-notice';
  return 'replace';
}

export const pinnedDraftOpen = 'Der angeheftete Entwurf ist bereits geöffnet.';

export function createComposeFlow(host: ComposeHost, dictation?: DictationSeam) {
  let chain: Promise<void> = Promise.resolve();

  async function apply(request: ComposeRequest): Promise<boolean> {
    await host.waitForQueues();
    const action = composeAction(request, {
      noteId: host.noteId(),
      pinned: host.pinned(),
      hasContent: host.hasContent(),
      isDraft: host.isDraft(),
    });
    switch (action) {
      case 'append-image':
        host.appendImage({ id: String(request.image), width: 0, height: 0 });
        return false;
      case 'toggle-pin':
        host.setPinned(!host.pinned());
        return true;
      case 'keep':
        return true;
      case 'pinned-notice':
        await showNotice(pinnedDraftOpen);
        return false;
      default: {
        await dictation?.stopAndWait();
        await dictation?.saveOverflow();
        await host.flushSave();
        const id = host.noteId();
        if (id !== null && !host.hasContent())
          await dispatchOp('change', { id, kind: 'delete', message: 'Leerer Entwurf entfernt' });
        await host.loadNote(action === 'fresh' ? { kind: 'compose', id: null } : request);
        return true;
      }
    }
  }

  async function pass(): Promise<void> {
    while (host.alive() && !host.closing()) {
      const generation = host.generation();
      const request = await dispatchOp<ComposeRequest | null>('compose-next', { generation });
      if (!request || !host.alive()) return;
      let usedPoint = false;
      try {
        if (!host.isOpen()) {
          if (request.id != null || request.image || request.pinned) await host.loadNote(request);
          else host.setCreatedNow();
          usedPoint = true;
        } else {
          usedPoint = await apply(request);
        }
      } catch (error) {
        if (host.isOpen()) host.report(error);
        else showNotice(String(error)).catch(host.report);
      }
      host.markOpen();
      if (host.runPendingClose()) return;
      await tick();
      if (host.closing()) return;
      host.focusBody();
      await dispatchOp('compose-present', {
        generation,
        id: host.noteId(),
        owner: request.owner ?? '',
        pinned: host.pinned(),
        always_on_top: host.alwaysOnTop(),
        at: usedPoint ? (request.at ?? null) : null,
      });
    }
  }

  return {
    /** Takes the queued requests, one pass at a time. */
    pull(): Promise<void> {
      chain = chain.then(() => pass().catch(host.report));
      return chain;
    },
    /** Settles when the running passes are done. */
    settled(): Promise<void> {
      return chain;
    },
    dictation,
  };
}

export type ComposeFlow = ReturnType<typeof createComposeFlow>;

export type CloseReason = 'save' | 'draft' | 'discard' | 'close' | 'desktop' | 'selection' | 'removed' | 'shutdown';

export interface ComposeCloseChoice {
  draft: boolean | null; // null: the flag stays
  op: 'change' | 'compose-dismiss';
  message?: string; // with "change"
  notice?: string; // with "compose-dismiss"
}

/** How a compose closes, from what it holds and why it closes. */
export function composeClose(
  reason: CloseReason,
  state: { hasContent: boolean; noteId: number | null; sticky: CloseReason | null; removed: boolean; saveAsDraft: boolean },
): ComposeCloseChoice {
  const draft = state.hasContent && !state.sticky ? reason !== 'save' : null;
  if (state.removed) return { draft, op: 'compose-dismiss' };
  if (state.hasContent) {
    if (reason === 'discard') return { draft, op: 'change', message: 'Notiz verworfen' };
    if (reason === 'shutdown' || state.sticky === 'shutdown') return { draft, op: 'compose-dismiss' };
    const asDraft = draft ?? state.saveAsDraft;
    return { draft, op: 'compose-dismiss', notice: asDraft ? 'Als Entwurf gespeichert' : 'Notiz gespeichert' };
  }
  if (state.noteId !== null) return { draft, op: 'change', message: 'Leerer Entwurf entfernt' };
  return { draft, op: 'compose-dismiss' };
}

/** The compose height that fits the text, or null when the window is left as it is. */
export function composeGrowth(scrollHeight: number, withImages: boolean, windowHeight: number, lastAsked: number): number | null {
  if (windowHeight >= 532 || Math.abs(windowHeight - lastAsked) > 5) return null;
  const wanted = Math.min(540, Math.max(260, scrollHeight + 148 + (withImages ? 64 : 0)));
  return wanted > windowHeight + 8 ? wanted : null;
}
