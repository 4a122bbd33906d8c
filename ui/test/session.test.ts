// @vitest-environment node
// The editor's session without a page: saves and closes as tables.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEditorSession, initialState, statusFailed, statusSaved, type SaveTrigger } from '../src/views/editor/session';
import type { CloseReason } from '../src/views/editor/compose';

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

interface Harness {
  state: ReturnType<typeof initialState>;
  session: ReturnType<typeof createEditorSession>;
  calls: Array<{ op: string; args: Record<string, unknown> }>;
  reports: unknown[];
  answers: Map<string, Reply>;
  ops(op: string): Array<Record<string, unknown>>;
  /** Holds the replies of `op` until the returned function runs. */
  hold(op: string): () => void;
  blurs: number;
}

const fail = (text: string) => () => {
  throw text;
};

function harness(compose: boolean, answers: Record<string, Reply> = {}): Harness {
  const state = initialState(0);
  const calls: Harness['calls'] = [];
  const reports: unknown[] = [];
  const table = new Map<string, Reply>(
    Object.entries({
      note: (args: Record<string, unknown>) => ({
        id: args.id,
        title: 'Titel',
        body: 'Text',
        source: 'typed',
        created_at: 1,
        opacity: null,
        revision: 3,
        images: [],
        always_on_top: false,
        draft: false,
        pinned: false,
      }),
      save: (args: Record<string, unknown>) => ({ id: args.id ?? 41, revision: 4 }),
      drop: true,
      ...answers,
    }),
  );
  const held = new Map<string, Promise<void>>();
  const h: Harness = {
    state,
    calls,
    reports,
    answers: table,
    blurs: 0,
    ops: (op) => calls.filter((c) => c.op === op).map((c) => c.args),
    hold(op) {
      let release!: () => void;
      held.set(op, new Promise<void>((resolve) => (release = resolve)));
      return () => {
        held.delete(op);
        release();
      };
    },
    session: undefined as never,
  };
  h.session = createEditorSession(state, {
    compose,
    viewId: compose ? null : 5,
    generation: () => 2,
    viewPinned: () => false,
    async call<T>(op: string, args: object | null = {}) {
      calls.push({ op, args: (args ?? {}) as Record<string, unknown> });
      await held.get(op);
      const answer = table.get(op);
      return (typeof answer === 'function' ? answer(args as Record<string, unknown>) : (answer ?? null)) as T;
    },
    stage: async (file) => {
      const text = await file.text();
      if (text.startsWith('bad')) throw `Das Bild ${text} ist kaputt.`;
      return { id: text, width: 0, height: 0 };
    },
    report: (error) => reports.push(error),
    now: () => Date.now(),
    render: async () => {},
    focused: () => null,
    blur: () => void (h.blurs += 1),
    layerIdle: async () => {},
    composeSettled: async () => {},
    stopDictation: async () => {},
    imagesStaged: () => {},
  });
  return h;
}

/** Lets every pending promise and zero-delay step run. */
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

async function openNote(answers: Record<string, Reply> = {}): Promise<Harness> {
  const h = harness(false, answers);
  await h.session.start({ kind: 'note', id: 5 });
  return h;
}

async function openCompose(answers: Record<string, Reply> = {}): Promise<Harness> {
  const h = harness(true, answers);
  await h.session.start({ kind: 'compose' });
  h.state.composeOpen = true;
  return h;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('every save trigger', () => {
  // How each trigger reaches the session, as the view wires it.
  const noteTriggers: Array<[string, (h: Harness) => Promise<unknown>]> = [
    ...(['button', 'ctrl-s', 'ctrl-enter', 'enter', 'pin', 'options', 'print', 'outside'] as SaveTrigger[]).map(
      (t): [string, (h: Harness) => Promise<unknown>] => [t, (h) => h.session.save(t)],
    ),
    [
      'autosave',
      async () => {
        await vi.advanceTimersByTimeAsync(200);
      },
    ],
    ['remove-image', (h) => h.session.removeImage({ id: 'a', width: 0, height: 0 })],
    ['close', (h) => h.session.close('close')],
    ['desktop', (h) => h.session.close('desktop')],
    ['selection', (h) => h.session.close('selection')],
  ];

  it.each(noteTriggers.flatMap(([name, run]) => [true, false].map((succeeds) => ({ name, run, succeeds }))))(
    'note window, $name, save succeeds: $succeeds',
    async ({ run, succeeds }) => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
      const h = await openNote(succeeds ? {} : { save: fail('Die Notiz wurde nicht gefunden.') });
      h.state.images = [{ id: 'a', width: 0, height: 0 }];
      h.session.edit('body', 'Text!', 100000);
      await run(h);
      await vi.advanceTimersByTimeAsync(0);
      expect(h.state.status).toBe(succeeds ? statusSaved : statusFailed);
      expect(h.ops('save').length).toBeGreaterThan(0);
      expect(h.ops('save').every((s) => s.draft === false)).toBe(true);
      if (succeeds) expect(h.reports).toEqual([]);
      else {
        expect(h.reports).toContain('Die Notiz wurde nicht gefunden.');
        expect(h.state.closing).toBe(false);
        expect(h.ops('drop').concat(h.ops('park'))).toEqual([]);
      }
    },
  );

  // A compose keeps its text as a draft until a close stores it as a note; a
  // failed close leaves it open, so later saves store a draft again.
  const composeTriggers: Array<[string, (h: Harness) => Promise<unknown>, boolean]> = [
    ['autosave', () => vi.advanceTimersByTimeAsync(200), true],
    ['outside', (h) => h.session.save('outside'), true],
    ['close save', (h) => h.session.close('save'), false],
    ['close draft', (h) => h.session.close('draft'), true],
    ['close discard', (h) => h.session.close('discard'), true],
  ];

  it.each(composeTriggers.flatMap(([name, run, draft]) => [true, false].map((succeeds) => ({ name, run, draft, succeeds }))))(
    'compose, $name (stored as draft: $draft), save succeeds: $succeeds',
    async ({ run, draft, succeeds }) => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
      const h = await openCompose(succeeds ? {} : { save: fail('Speicherfehler') });
      h.session.edit('body', 'Einkaufen', 100000);
      await run(h);
      await vi.advanceTimersByTimeAsync(0);
      expect(h.state.status).toBe(succeeds ? statusSaved : statusFailed);
      if (succeeds) {
        expect(h.ops('save').at(-1)?.draft).toBe(draft);
        return;
      }
      expect(h.reports).toContain('Speicherfehler');
      expect(h.state.closing).toBe(false);
      // The compose stays open: the next save keeps it a draft.
      h.answers.set('save', () => ({ id: 41, revision: 1 }));
      h.session.edit('body', 'Einkaufen!', 100000);
      await vi.advanceTimersByTimeAsync(200);
      expect(h.ops('save').at(-1)).toMatchObject({ draft: true, body: 'Einkaufen!' });
      expect(h.state.status).toBe(statusSaved);
    },
  );

  it('a compose whose closing save stored a note but whose dismiss failed stores a draft again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const h = await openCompose({ 'compose-dismiss': fail('Das Fenster ist weg.') });
    h.session.edit('body', 'Einkaufen', 100000);
    await h.session.close('save');
    expect(h.ops('save').map((s) => s.draft)).toEqual([false]);
    expect(h.state.closing).toBe(false);
    await h.session.flushSave();
    expect(h.ops('save').map((s) => s.draft)).toEqual([false, true]);
  });
});

describe('a close arriving while another is under way', () => {
  type InFlight = 'park' | 'save' | 'drop';
  // The first close, the op held while the second reason arrives, what the
  // first drop answers, and what the window ends as.
  const cases: Array<[InFlight, CloseReason, string]> = [
    ['park', 'desktop', 'parked'],
    ['park', 'selection', 'dropped selection'],
    ['park', 'close', 'dropped'],
    ['park', 'removed', 'dropped'],
    ['park', 'shutdown', 'dropped'],
    ['save', 'desktop', 'parked'],
    ['save', 'selection', 'dropped selection'],
    ['save', 'close', 'dropped'],
    ['save', 'removed', 'dropped'],
    ['save', 'shutdown', 'dropped'],
    ['drop', 'desktop', 'stays'],
    ['drop', 'selection', 'stays'],
    ['drop', 'close', 'stays'],
    ['drop', 'removed', 'dropped twice'],
    ['drop', 'shutdown', 'dropped twice'],
  ];

  it.each(cases)('%s in flight, then %s: the window ends %s', async (inFlight, reason, end) => {
    // A refused first drop shows what the window does after a drop it did not get.
    let drops = 0;
    const h = await openNote({ drop: () => (inFlight === 'drop' ? ++drops > 1 : true) });
    h.session.edit('body', 'Text!', 100000);
    const release = h.hold(inFlight);
    const first = h.session.close(inFlight === 'drop' ? 'close' : 'desktop');
    await settle();
    if (reason === 'removed') void h.session.removed(5);
    else void h.session.close(reason);
    await settle();
    release();
    await first;
    await settle();

    const drops_ = h.ops('drop');
    switch (end) {
      case 'parked':
        expect(h.state.parked).toBe(true);
        expect(drops_).toEqual([]);
        break;
      case 'dropped selection':
        expect(drops_).toEqual([{ selection: true, expectedId: 5 }]);
        break;
      case 'dropped':
        expect(drops_).toEqual([{ expectedId: 5 }]);
        break;
      case 'dropped twice':
        expect(drops_).toEqual([{ expectedId: 5 }, { expectedId: 5 }]);
        break;
      case 'stays':
        expect(drops_.length).toBe(1);
        expect(h.state.closing).toBe(false);
        expect(h.ops('ready').length).toBe(2);
        break;
    }
    expect(h.ops('cancel-quit')).toEqual([]);
    // The edit was saved before the window went.
    expect(h.ops('save').at(-1)?.body).toBe('Text!');
    expect(h.reports).toEqual([]);
  });

  // A shutdown always ends: the window is dropped, or the quit is cancelled.
  it.each<[string, Record<string, Reply>, string]>([
    ['the closing save fails', { save: fail('Speicherfehler') }, 'cancel-quit'],
    ['the drop fails', { drop: fail('Fenster fehlt') }, 'cancel-quit'],
    ['the core keeps the window', { drop: false }, 'cancel-quit'],
    ['all goes well', {}, 'drop'],
  ])('a shutdown while parking where %s ends with its last op as asked', async (_what, answers, last) => {
    const h = await openNote(answers);
    h.session.edit('body', 'Text!', 100000);
    const release = h.hold('park');
    const first = h.session.close('desktop');
    await settle();
    void h.session.close('shutdown');
    release();
    await first;
    await settle();
    const ops = h.calls.map((c) => c.op).filter((op) => op === 'drop' || op === 'cancel-quit');
    expect(ops.at(-1)).toBe(last);
    expect(h.ops('cancel-quit').length).toBe(last === 'cancel-quit' ? 1 : 0);
  });

  // Compose: a shutdown during a close by Escape stores the draft without a
  // notice, or cancels the quit when the close fails.
  it.each<[string, Record<string, Reply>, string[]]>([
    ['succeeds', {}, ['compose-dismiss']],
    ['fails', { save: fail('Speicherfehler') }, ['cancel-quit']],
  ])('a shutdown while compose closes as a draft, whose save %s', async (_how, answers, ends) => {
    const h = await openCompose(answers);
    h.session.edit('body', 'Einkaufen', 100000);
    const release = h.hold('save');
    const first = h.session.close('draft');
    await settle();
    void h.session.close('shutdown');
    release();
    await first;
    await settle();
    expect(h.calls.map((c) => c.op).filter((op) => ['compose-dismiss', 'change', 'cancel-quit'].includes(op))).toEqual(ends);
    if (ends[0] === 'compose-dismiss') expect(h.ops('compose-dismiss')).toEqual([{ generation: 2 }]);
  });

  it('a shutdown before the note is loaded runs once it is', async () => {
    const h = harness(false);
    const release = h.hold('note');
    const started = h.session.start({ kind: 'note', id: 5 });
    void h.session.close('shutdown');
    release();
    await started;
    await settle();
    expect(h.ops('drop')).toEqual([{ expectedId: 5 }]);
  });
});

describe('pasted images', () => {
  it('stages each image on its own and reports each failure', async () => {
    const h = await openNote();
    const files = ['a', 'bad1', 'b', 'bad2', 'c'].map((t) => new Blob([t]));
    await h.session.pasteImages(files);
    expect(h.state.images.map((i) => i.id)).toEqual(['a', 'b', 'c']);
    expect(h.reports).toEqual(['Das Bild bad1 ist kaputt.', 'Das Bild bad2 ist kaputt.']);
  });

  it('unstages images staged for a note that was replaced meanwhile', async () => {
    const h = await openNote();
    const pasted = h.session.pasteImages([new Blob(['a'])]);
    await h.session.load({ kind: 'note', id: 6 });
    await pasted;
    expect(h.state.images).toEqual([]);
    expect(h.ops('unstage')).toEqual([{ image: 'a' }]);
  });
});
