import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/lib/i18n.svelte';
import { cleanup, fireEvent, render, waitFor } from '@testing-library/svelte';
import Editor from '../src/views/Editor.svelte';
import { FakeCore, contextReply } from './fakeCore';

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const note = (id: number, extra: object = {}) => ({
  id,
  title: 'Titel',
  body: 'Text',
  source: 'typed',
  created_at: Date.now(),
  updated_at: Date.now(),
  archived: false,
  draft: false,
  pinned: false,
  always_on_top: false,
  opacity: null,
  revision: 3,
  images: [],
  ...extra,
});
const fire = (name: string, detail: unknown) => window.dispatchEvent(new CustomEvent(`velmora-${name}`, { detail }));

function noteCore(extra: object = {}): FakeCore {
  let revision = 3;
  return new FakeCore('reader-1')
    .on('note', (args) => note(Number(args.id), extra))
    .on('save', (args) => ({ id: args.id, revision: ++revision }))
    .on('drop', () => true);
}

async function mountNote(core: FakeCore, id = 5) {
  render(Editor, { props: { ctx: contextReply({ kind: 'note', id }), appeared: 0, generation: 0 } });
  await waitFor(() => expect(document.querySelector(`article[data-note="${id}"]`)).not.toBeNull());
  await waitFor(() => expect(core.ops('ready').length).toBe(1));
  return document.querySelector('.body-field') as HTMLTextAreaElement;
}

/** Runs `steps` on a clock that moves only when the test moves it. */
async function withClock(steps: () => Promise<void>) {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  try {
    await steps();
  } finally {
    vi.useRealTimers();
  }
}

async function type(field: HTMLTextAreaElement | HTMLInputElement, text: string) {
  field.value += text;
  await fireEvent.input(field);
}

beforeEach(() => setLocale('de'));
afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
});

describe('Editor in a note window', () => {
  it('loads the note, reports ready with its id and shows markup as text', async () => {
    const core = noteCore({ title: '<img src=x onerror=alert(1)>', body: '<b>x</b>' });
    const body = await mountNote(core);
    expect(core.ops('ready')[0].args).toEqual({ id: 5 });
    expect(body.value).toBe('<b>x</b>');
    expect(document.querySelector('article img, article b')).toBeNull();
  });

  it('saves 180 ms after a single keystroke, with the edit record', async () => {
    const core = noteCore();
    const body = await mountNote(core);
    await withClock(async () => {
      await type(body, '!');
      await vi.advanceTimersByTimeAsync(179);
      expect(core.ops('save')).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(core.ops('save').length).toBe(1);
    });
    expect(core.ops('save')[0].args).toEqual({
      id: 5,
      revision: 3,
      title: 'Titel',
      body: 'Text!',
      source: 'typed',
      draft: false,
      initial_always_on_top: false,
      images: [],
    });
    await waitFor(() => expect(document.querySelector('.status')!.textContent).toBe('Gespeichert'));
  });

  it('saves during steady typing 850 ms after the first key', async () => {
    const core = noteCore();
    const body = await mountNote(core);
    await withClock(async () => {
      // A key every 100 ms: each one alone would push the save 180 ms further.
      for (let t = 0; t < 800; t += 100) {
        await type(body, 'a');
        await vi.advanceTimersByTimeAsync(100);
      }
      await type(body, 'a');
      await vi.advanceTimersByTimeAsync(49);
      expect(core.ops('save')).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(core.ops('save').map((c) => c.args.body)).toEqual(['Text' + 'a'.repeat(9)]);
    });
  });

  // An input method or a drop inserts several characters in one input.
  it('puts the caret back where the selection started after a refused input', async () => {
    const core = noteCore({ title: 'a'.repeat(198) });
    await mountNote(core);
    const title = document.querySelector('.title-field') as HTMLInputElement;
    title.setSelectionRange(5, 7);
    await fireEvent(title, new InputEvent('beforeinput', { data: 'xyzwv', inputType: 'insertCompositionText', bubbles: true }));
    title.value = 'a'.repeat(5) + 'xyzwv' + 'a'.repeat(191);
    title.setSelectionRange(10, 10);
    await fireEvent.input(title);
    expect(title.value).toBe('a'.repeat(198));
    expect([title.selectionStart, title.selectionEnd]).toEqual([5, 5]);
    expect(document.querySelector('.limit-line')!.textContent).toContain('Der Titel ist zu lang.');
  });

  it('a failed save says so, and the next edit tries again', async () => {
    let fail = true;
    const core = noteCore().on('save', (args) => {
      if (fail) throw 'Die Notiz wurde inzwischen geändert oder gelöscht.';
      return { id: args.id, revision: 9 };
    });
    const errors: unknown[] = [];
    window.addEventListener('velmora-error', (e) => errors.push((e as CustomEvent).detail));
    const body = await mountNote(core);
    await type(body, 'x');
    await waitFor(() => expect(document.querySelector('.status')!.textContent).toBe('Speichern fehlgeschlagen'));
    expect(errors).toContain('Die Notiz wurde inzwischen geändert oder gelöscht.');
    fail = false;
    await type(body, 'y');
    await waitFor(() => expect(core.ops('save').length).toBe(2));
    expect(core.ops('save')[1].args.body).toBe('Textxy');
    await waitFor(() => expect(document.querySelector('.status')!.textContent).toBe('Gespeichert'));
  });

  it('a removed note whose save fails ends quietly when its deletion is final', async () => {
    const core = noteCore()
      .on('save', () => {
        throw 'Die Notiz wurde inzwischen geändert oder gelöscht.';
      })
      .on('deletion-final', () => true);
    const errors: unknown[] = [];
    window.addEventListener('velmora-error', (e) => errors.push((e as CustomEvent).detail));
    const body = await mountNote(core);
    await type(body, 'x');
    fire('removed', 5);
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    expect(core.ops('deletion-final')[0].args).toEqual({ id: 5 });
    expect(errors).toEqual([]);
  });

  it.each([
    [false, 'park'],
    [true, 'drop'],
  ])('Escape with always on top %s sends %s', async (onTop, op) => {
    const core = noteCore({ always_on_top: onTop }).on('park', () => null);
    await mountNote(core);
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(core.ops(op).length).toBe(1));
    expect(core.ops(op === 'park' ? 'drop' : 'park')).toEqual([]);
    if (op === 'park') await waitFor(() => expect(document.querySelector('article')!.getAttribute('data-parked')).toBe('true'));
    else expect(core.ops('drop')[0].args).toEqual({ expectedId: 5 });
  });

  it('stays usable when the core refuses the drop, and reports ready again', async () => {
    const core = noteCore().on('drop', () => false);
    const body = await mountNote(core);
    (document.querySelector('.close-btn') as HTMLButtonElement).click();
    await waitFor(() => expect(core.ops('ready').length).toBe(2));
    expect(document.querySelector('article')!.hasAttribute('inert')).toBe(false);
    await type(body, '!');
    await waitFor(() => expect(core.ops('save').length).toBe(1));
  });

  it('a click into a read-only draft continues it in compose, then closes', async () => {
    const core = noteCore({ draft: true });
    const body = await mountNote(core);
    expect(body.readOnly).toBe(true);
    await fireEvent.click(body);
    await waitFor(() => expect(core.ops('drop').length).toBe(1));
    expect(core.ops('open')[0].args).toEqual({ kind: 'compose', id: 5 });
  });

  it.each([
    ['title', 'a'.repeat(201), 'Der Titel ist zu lang.'],
    ['body', 'x\u000By', 'Der Text enthält nicht unterstützte Steuerzeichen.'],
  ])('refuses a %s over its rule and keeps the value', async (field, value, message) => {
    const core = noteCore();
    await mountNote(core);
    const el = document.querySelector(field === 'title' ? '.title-field' : '.body-field') as HTMLInputElement;
    const before = el.value;
    el.value = value;
    await fireEvent.input(el);
    expect(el.value).toBe(before);
    await waitFor(() => expect(document.querySelector('.limit-line')!.textContent).toContain(message));
    await wait(250);
    expect(core.ops('save')).toEqual([]);
  });
});

describe('Editor in the compose window', () => {
  function composeCore(queue: object[]): FakeCore {
    return new FakeCore('compose')
      .on('compose-next', () => queue.shift() ?? null)
      .on('save', () => ({ id: 11, revision: 1 }));
  }

  it('an empty compose closed with save stores nothing and only dismisses', async () => {
    const core = composeCore([{ kind: 'compose', owner: 'panel' }]);
    render(Editor, { props: { ctx: contextReply({ kind: 'compose' }), appeared: 0, generation: 2 } });
    await waitFor(() => expect(core.ops('compose-present').length).toBe(1));
    expect(core.ops('ready')[0].args).toEqual({ id: null });
    await fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(core.ops('compose-dismiss').length).toBe(1));
    expect(core.ops('compose-dismiss')[0].args).toEqual({ generation: 2 });
    expect(core.ops('save')).toEqual([]);
  });

  it('a compose with text closed by Escape is stored as a draft with its notice', async () => {
    const core = composeCore([{ kind: 'compose', owner: 'panel' }]);
    render(Editor, { props: { ctx: contextReply({ kind: 'compose' }), appeared: 0, generation: 2 } });
    await waitFor(() => expect(core.ops('compose-present').length).toBe(1));
    await type(document.querySelector('.body-field') as HTMLTextAreaElement, 'Hallo');
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(core.ops('compose-dismiss').length).toBe(1));
    expect(core.ops('save').at(-1)!.args).toMatchObject({ body: 'Hallo', draft: true, generation: 2 });
    expect(core.ops('compose-dismiss')[0].args).toEqual({ generation: 2, notice: 'Als Entwurf gespeichert' });
  });
});
