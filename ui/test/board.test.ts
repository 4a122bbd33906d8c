// @vitest-environment node
// The sidebar's list, hover preview and open queue without a page, as tables.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BoardReply, NoteListItem } from '../src/lib/context';
import { createBoard, filterPending, initialBoard, type BoardState } from '../src/views/sidebar/board';
import { createHoverPreview, type Point } from '../src/views/sidebar/hover';
import { createOpenQueue } from '../src/views/sidebar/opener';
import { openRequest } from '../src/views/sidebar/list';

const row = (id: number): NoteListItem => ({
  id,
  title: `Notiz ${id}`,
  image_title_at: null,
  body: '',
  updated_at: 0,
  draft: false,
  pinned: false,
  voice: false,
  thumb: null,
  count: 0,
});
const reply = (ids: number[], revision: number, hasMore = false, counts: [number, number] = [ids.length, 0]): BoardReply => ({
  rows: ids.map(row),
  counts,
  hasMore,
  revision,
});
const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);

/** Lets every pending promise run. */
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

/** A fake core whose replies wait until the test answers them. */
class Core {
  calls: Array<{ op: string; args: Record<string, unknown>; answer(value: unknown): void; refuse(error: unknown): void }> = [];
  reports: unknown[] = [];
  call = <T>(op: string, args: object | null = {}): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      this.calls.push({ op, args: (args ?? {}) as Record<string, unknown>, answer: resolve as (v: unknown) => void, refuse: reject });
    });
  report = (error: unknown) => void this.reports.push(error);
  ops(op: string) {
    return this.calls.filter((c) => c.op === op);
  }
}

function boardHarness(preloaded?: BoardReply) {
  const core = new Core();
  const state: BoardState = initialBoard();
  const placed: Array<{ top: boolean; place: string | null }> = [];
  let captures = 0;
  const board = createBoard<string>(state, {
    call: core.call,
    report: core.report,
    render: async () => {},
    capture: () => `place ${++captures}`,
    placed: (top, place) => void placed.push({ top, place }),
  });
  if (preloaded) board.preload(preloaded);
  const ids = () => state.rows.map((r) => r.id);
  return { core, state, board, placed, ids };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('search replies', () => {
  // Typing "a", then "ab": each keystroke waits out the debounce, and the two
  // list replies arrive in either order. Only the reply for "ab" may show.
  it.each([
    ['newer reply first', [1, 0]],
    ['older reply first', [0, 1]],
  ])('%s', async (_, order) => {
    vi.useFakeTimers();
    const { core, state, board, ids } = boardHarness(reply([1, 2, 3], 1));
    for (const query of ['a', 'ab']) {
      state.query = query;
      board.scheduleReload();
      expect(filterPending(state)).toBe(true);
      await vi.advanceTimersByTimeAsync(45);
    }
    const lists = core.ops('list');
    expect(lists.map((c) => c.args.query)).toEqual(['a', 'ab']);
    const answers = [reply([10, 11], 1), reply([11], 1)];
    for (const i of order) {
      lists[i].answer(answers[i]);
      await settle();
    }
    expect(ids()).toEqual([11]);
    expect(state.shownQuery).toBe('ab');
    expect(filterPending(state)).toBe(false);
    expect(state.loading).toBe(false);
  });

  it('drops a reply that arrives while a newer search waits out its debounce', async () => {
    vi.useFakeTimers();
    const { core, state, board, ids } = boardHarness(reply([1, 2, 3], 1, true));
    state.query = 'a';
    board.scheduleReload();
    await vi.advanceTimersByTimeAsync(45);
    state.query = 'ab';
    board.scheduleReload();
    core.ops('list')[0].answer(reply([10, 11], 1));
    await settle();
    expect(ids()).toEqual([1, 2, 3]);
    // Still busy: the list does not page the old rows meanwhile.
    expect(state.loading).toBe(true);
    board.scrolled(0);
    expect(core.ops('list')).toHaveLength(1);
  });

  it('sends one list for a burst of keys, after the last one', async () => {
    vi.useFakeTimers();
    const { core, state, board } = boardHarness(reply([1], 1));
    for (const query of ['n', 'no', 'not']) {
      state.query = query;
      board.scheduleReload();
      await vi.advanceTimersByTimeAsync(30);
    }
    expect(core.ops('list')).toEqual([]);
    expect(state.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(15);
    expect(core.ops('list').map((c) => c.args)).toEqual([{ query: 'not', archived: false, offset: 0, limit: 64 }]);
  });

  it('clears the search at once, overtaking a search still waiting', async () => {
    vi.useFakeTimers();
    const { core, state, board, ids } = boardHarness(reply([1, 2], 1));
    state.query = 'x';
    board.scheduleReload();
    board.clearQuery();
    await vi.advanceTimersByTimeAsync(100);
    expect(core.ops('list').map((c) => c.args.query)).toEqual(['']);
    core.ops('list')[0].answer(reply([1, 2], 1));
    await settle();
    expect(ids()).toEqual([1, 2]);
    expect(filterPending(state)).toBe(false);
  });
});

describe('paging', () => {
  // Start: 64 rows shown of revision 1.
  it.each([
    { name: 'more rows, near the end', hasMore: true, remaining: 119, asks: [64, 64] },
    { name: 'more rows, far from the end', hasMore: true, remaining: 120, asks: null },
    { name: 'at the end of the list', hasMore: false, remaining: 0, asks: null },
  ])('$name', ({ hasMore, remaining, asks }) => {
    const { core, board } = boardHarness(reply(range(1, 64), 1, hasMore));
    board.scrolled(remaining);
    expect(core.ops('list').map((c) => [c.args.offset, c.args.limit])).toEqual(asks ? [asks] : []);
  });

  it('asks for one page at a time while the list scrolls', () => {
    const { core, board } = boardHarness(reply(range(1, 64), 1, true));
    board.scrolled(50);
    board.scrolled(10);
    board.scrolled(0);
    expect(core.ops('list')).toHaveLength(1);
  });

  it('adds a page, skipping rows already shown, and takes its counts', async () => {
    const { core, state, board, ids, placed } = boardHarness(reply(range(1, 64), 1, true));
    board.scrolled(0);
    core.ops('list')[0].answer(reply([64, 65, 66], 1, false, [66, 4]));
    await settle();
    expect(ids()).toEqual(range(1, 66));
    expect(state.counts).toEqual([66, 4]);
    expect(state.hasMore).toBe(false);
    expect(placed).toEqual([{ top: false, place: null }]);
    board.scrolled(0);
    expect(core.ops('list')).toHaveLength(1);
  });

  it('a reload after paging asks for every loaded row', async () => {
    vi.useFakeTimers();
    const { core, board } = boardHarness(reply(range(1, 64), 1, true));
    board.scrolled(0);
    core.ops('list')[0].answer(reply(range(65, 36), 1, false));
    await settle();
    board.notesChanged(2);
    await vi.advanceTimersByTimeAsync(45);
    expect(core.ops('list')[1].args).toMatchObject({ offset: 0, limit: 100 });
  });
});

describe('changes', () => {
  it('a change reloads the shown filter, keeps the place and shows the new counts', async () => {
    vi.useFakeTimers();
    const { core, state, board, ids, placed } = boardHarness(reply([1, 2, 3], 1, false, [3, 1]));
    board.notesChanged(2);
    await vi.advanceTimersByTimeAsync(45);
    core.ops('list')[0].answer(reply([2, 3], 2, false, [2, 2]));
    await settle();
    expect(ids()).toEqual([2, 3]);
    expect(state.counts).toEqual([2, 2]);
    expect(placed).toEqual([{ top: false, place: 'place 1' }]);
  });

  it.each([
    { name: 'the shown revision', revisions: [1], lists: 0 },
    { name: 'an older revision', revisions: [0], lists: 0 },
    { name: 'a newer one, told twice', revisions: [2, 2], lists: 1 },
    { name: 'newer ones in a burst', revisions: [2, 3, 4], lists: 1 },
    { name: 'no number', revisions: [undefined], lists: 0 },
  ])('"notes-changed" with $name', async ({ revisions, lists }) => {
    vi.useFakeTimers();
    const { core, board } = boardHarness(reply([1], 1));
    for (const r of revisions) board.notesChanged(r);
    await vi.advanceTimersByTimeAsync(100);
    expect(core.ops('list')).toHaveLength(lists);
  });

  it('switching the segment lists it from the top and drops a reload still waiting', async () => {
    vi.useFakeTimers();
    const { core, state, board, placed } = boardHarness(reply([1, 2], 1, false, [2, 1]));
    board.notesChanged(2);
    expect(board.showArchive(true)).toBe(true);
    expect(board.showArchive(true)).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(core.ops('list').map((c) => c.args)).toEqual([{ query: '', archived: true, offset: 0, limit: 64 }]);
    core.ops('list')[0].answer(reply([9], 2, false, [1, 2]));
    await settle();
    expect(state.shownArchived).toBe(true);
    expect(state.counts).toEqual([1, 2]);
    expect(placed).toEqual([{ top: true, place: null }]);
  });

  it('a list after the view stopped changes nothing', async () => {
    const { core, board, ids } = boardHarness(reply([1], 1));
    board.reload();
    board.stop();
    core.ops('list')[0].answer(reply([5], 2));
    await settle();
    expect(ids()).toEqual([1]);
  });
});

describe('hover preview', () => {
  function hoverHarness(cards: Record<string, number | null> = {}) {
    vi.useFakeTimers();
    const core = new Core();
    let frames: Array<() => void> = [];
    const hover = createHoverPreview(
      {
        call: core.call,
        report: core.report,
        cardAt: (p: Point) => cards[`${p.x},${p.y}`] ?? null,
        frame(run) {
          frames.push(run);
          return () => (frames = frames.filter((f) => f !== run));
        },
        listPoint: ([x, y]) => (x < 1 && y < 1 ? { x: x * 100, y: y * 100 } : null),
        alive: () => true,
      },
      1000.5,
    );
    const nextFrame = () => {
      const due = frames;
      frames = [];
      for (const f of due) f();
    };
    const sent = () => core.ops('preview-card').map((c) => c.args.id);
    return { core, hover, nextFrame, sent };
  }
  const at = (x: number, y: number) => ({ x, y });

  it('sends a card after two frames, with sequences rising from the time origin in µs', () => {
    const { core, hover, nextFrame, sent } = hoverHarness();
    hover.move(at(1, 1), 4);
    nextFrame();
    expect(sent()).toEqual([]);
    nextFrame();
    hover.move(at(1, 2), 5);
    nextFrame();
    nextFrame();
    expect(core.ops('preview-card').map((c) => c.args)).toEqual([
      { id: 4, sequence: 1_000_501 },
      { id: 5, sequence: 1_000_502 },
    ]);
  });

  it.each([
    { name: 'without frames, after the fallback', steps: [[4, 32]], sent: [4] },
    { name: 'not before the fallback', steps: [[4, 31]], sent: [] },
    { name: 'only the card still wanted', steps: [[4, 10], [5, 32]], sent: [5] },
    { name: 'leaving the cards, after the end pause', steps: [[4, 32], [null, 260]], sent: [4, null] },
    { name: 'back on the card within the end pause', steps: [[4, 32], [null, 200], [4, 300]], sent: [4] },
  ])('$name', ({ steps, sent: expected }) => {
    const { hover, sent } = hoverHarness();
    for (const [card, ms] of steps) {
      hover.move(at(1, 1), card);
      vi.advanceTimersByTime(ms as number);
    }
    expect(sent()).toEqual(expected);
  });

  it('after a wheel turn waits for the list to settle and sends the card under the pointer', () => {
    const { hover, sent } = hoverHarness({ '3,3': 8 });
    hover.move(at(3, 3), 7);
    hover.wheel(at(3, 3));
    hover.move(at(3, 3), 6); // moves during the settle do not send
    vi.advanceTimersByTime(44);
    expect(sent()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent()).toEqual([8]);
  });

  it('a failed send of the newest preview lets the same card be sent again', async () => {
    const { core, hover, sent } = hoverHarness();
    hover.send(4);
    core.ops('preview-card')[0].refuse('Vorschau fehlgeschlagen.');
    await settle();
    expect(core.reports).toEqual(['Vorschau fehlgeschlagen.']);
    hover.send(4);
    expect(sent()).toEqual([4, 4]);
  });

  it('a failed send overtaken by a newer one is not reported', async () => {
    const { core, hover, sent } = hoverHarness();
    hover.send(4);
    hover.send(5);
    core.ops('preview-card')[0].refuse('alt');
    await settle();
    expect(core.reports).toEqual([]);
    hover.send(5);
    expect(sent()).toEqual([4, 5]);
  });

  it.each([
    { name: 'pointer over a card', fraction: [0.03, 0.03], before: null, sent: [9] },
    { name: 'pointer outside the list, a preview shown', fraction: [2, 2], before: 4, sent: [4, null] },
    { name: 'pointer unknown, nothing shown', fraction: null, before: null, sent: [] },
  ])('when the panel appears: $name', async ({ fraction, before, sent: expected }) => {
    const { core, hover, sent } = hoverHarness({ '3,3': 9 });
    if (before !== null) hover.send(before);
    hover.appeared();
    core.ops('panel-hover-point')[0].answer(fraction);
    await settle();
    vi.advanceTimersByTime(40);
    expect(sent()).toEqual(expected);
  });

  it('an opened card takes the next sequence; a toggled pin stays the shown preview', () => {
    const { hover, sent } = hoverHarness();
    expect(hover.opening(4, true)).toBe(1_000_501);
    hover.send(4);
    expect(hover.opening(5, false)).toBe(1_000_502);
    hover.send(5);
    expect(sent()).toEqual([5]);
  });
});

describe('open queue', () => {
  it('sends one open at a time; a failure is reported and the next still goes', async () => {
    const core = new Core();
    const queue = createOpenQueue({ call: core.call, report: core.report, alive: () => true });
    const request = (id: number) => openRequest(row(id), 'pin', undefined, id, 0);
    queue.push(request(1));
    queue.push(request(2));
    expect(core.ops('open').map((c) => c.args.id)).toEqual([1]);
    core.ops('open')[0].refuse('Notiz fehlt.');
    await settle();
    expect(core.reports).toEqual(['Notiz fehlt.']);
    expect(core.ops('open').map((c) => c.args.id)).toEqual([1, 2]);
  });
});
