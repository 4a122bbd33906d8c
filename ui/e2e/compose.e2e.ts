// The compose window in a real browser against the real core: it closes as
// a note, as a draft, as a discard and as nothing, takes queued requests by
// generation, and dictates against a scripted dictation (and against the
// core's own answer while dictation is unavailable).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Harness, artifacts, until, type VoiceEvent } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

interface Row {
  id: number;
  title: string;
  body: string;
  draft: boolean;
}

const windowOf = async (label: string) => (await h.windows()).find((w) => w.label === label);
const rows = async (archived = false) =>
  (await h.call<{ rows: Row[] }>('seed', 'list', { archived, limit: 200 })).rows.map(({ id, title, body, draft }) => ({
    id,
    title,
    body,
    draft,
  }));
const toastMessage = async () => ((await windowOf('toast'))?.view?.payload as { message?: string } | undefined)?.message;
const generation = async () => (await h.call<{ composeGeneration: number }>('seed', 'context')).composeGeneration;

let panel: Page;
let compose: Page;

/** A new-note request from the panel, and the compose window once it is shown for it. */
async function newNote(): Promise<void> {
  await panel.bringToFront();
  await panel.locator('.btn-new').click();
  // The window is made at the first request, and its page shows it once it has taken the request.
  const w = await until(() => windowOf('compose'), Boolean);
  if (!compose) compose = await h.open('compose', { width: w!.w, height: w!.h });
  await compose.bringToFront();
  await until(() => windowOf('compose'), (x) => Boolean(x?.visible));
  await until(() => compose.locator('article.dialog[data-open="true"][data-presented="true"]').count(), (n) => n === 1);
  await compose.locator('.body-field').focus();
}

/**
 * Resolves once the compose page has applied a queued request and reported it with "compose-present".
 * Start it before the request is made; text typed before then would meet the request still on its way.
 */
function presented(): Promise<unknown> {
  return compose.waitForResponse(
    (r) => r.url().includes('/__ipc/dispatch') && (r.request().postData() ?? '').includes('"op":"compose-present"'),
    { timeout: 20_000 },
  );
}

/** Waits until the compose window is dismissed: hidden, its generation raised and a fresh editor mounted. */
async function dismissed(before: number): Promise<void> {
  await until(() => windowOf('compose'), (x) => x?.visible === false);
  await until(generation, (g) => g === before + 1);
  await until(() => compose.locator('article.dialog[data-open="true"]').count(), (n) => n === 0);
}

beforeAll(async () => {
  panel = await h.openPanel();
});

describe('closing the compose window', () => {
  it('stores a normal note with Ctrl+Enter', async () => {
    await newNote();
    const g = await generation();
    await compose.locator('.title-field').fill('Einkauf');
    await compose.locator('.body-field').fill('Milch, Brot');
    await compose.screenshot({ path: `${artifacts}/browser-compose.png` });
    await compose.keyboard.press('Control+Enter');
    await dismissed(g);
    expect(await rows()).toContainEqual(expect.objectContaining({ title: 'Einkauf', body: 'Milch, Brot', draft: false }));
    await until(toastMessage, (m) => m === 'Notiz gespeichert');
    // The panel shows it through "notes-changed".
    await until(() => panel.locator('[data-card]').filter({ hasText: 'Einkauf' }).count(), (n) => n === 1);
  });

  it('keeps a draft with Escape', async () => {
    await newNote();
    const g = await generation();
    await compose.locator('.body-field').fill('Halb fertig');
    await compose.keyboard.press('Escape');
    await dismissed(g);
    expect(await rows()).toContainEqual(expect.objectContaining({ body: 'Halb fertig', draft: true }));
    await until(toastMessage, (m) => m === 'Als Entwurf gespeichert');
  });

  it('discards with the close button, and the toast can bring it back', async () => {
    await newNote();
    const g = await generation();
    await compose.locator('.body-field').fill('Verworfen');
    await until(() => rows(), (r) => r.some((x) => x.body === 'Verworfen'));
    await compose.getByRole('button', { name: 'Abbrechen' }).click();
    await dismissed(g);
    expect((await rows()).some((x) => x.body === 'Verworfen')).toBe(false);
    await until(toastMessage, (m) => m === 'Notiz verworfen');
    const token = ((await windowOf('toast'))!.view!.payload as { undo: string }).undo;
    await h.call('toast', 'undo', { token });
    expect(await rows()).toContainEqual(expect.objectContaining({ body: 'Verworfen' }));
  });

  it('stores nothing for an empty compose', async () => {
    const before = await rows();
    await newNote();
    const g = await generation();
    await compose.keyboard.press('Escape');
    await dismissed(g);
    expect(await rows()).toEqual(before);
  });
});

describe('the keyboard', () => {
  it('moves the focus through the visible controls only, in reading order', async () => {
    await newNote();
    const g = await generation();
    const focused = () =>
      compose.evaluate(() => {
        const e = document.activeElement as HTMLElement | null;
        if (!e || e === document.body) return 'none';
        const r = e.getBoundingClientRect();
        const style = getComputedStyle(e);
        const shown = r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0;
        return `${e.getAttribute('aria-label') ?? e.getAttribute('title') ?? e.className}${shown ? '' : ' (hidden)'}`;
      });
    const order: string[] = [await focused()];
    for (let i = 0; i < 8; i++) {
      await compose.keyboard.press('Tab');
      order.push(await focused());
    }
    expect(order).toEqual([
      'Notiztext',
      'Diktieren',
      'Speichern (Strg + Enter)',
      'Immer im Vordergrund',
      'Anheften',
      'Abbrechen',
      'Titel',
      'Notiztext',
      'Diktieren',
    ]);
    await compose.keyboard.press('Escape');
    await dismissed(g);
  });
});

describe('growing with its text', () => {
  it('asks for more height only when its text needs it', async () => {
    await newNote();
    const g = await generation();
    const body = compose.locator('.body-field');
    const height = async () => (await windowOf('compose'))!.h;
    const start = await height();
    // The page takes the window's new size, as the program's web view does, and
    // the next key is measured against it: once the frame after the key has
    // asked for a height, and the page's commands have come back.
    await compose.evaluate(() => {
      const w = window as unknown as { __commands?: number };
      if (w.__commands !== undefined) return;
      w.__commands = 0;
      const send = window.fetch.bind(window);
      window.fetch = (...args) => {
        w.__commands! += 1;
        return send(...args).finally(() => (w.__commands! -= 1));
      };
    });
    const settled = async () => {
      await compose.evaluate(async () => {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        while ((window as unknown as { __commands: number }).__commands > 0) await new Promise((r) => setTimeout(r, 10));
      });
      await compose.setViewportSize({ width: 380, height: await height() });
    };
    for (const word of ['Milch', ' Brot', ' Käse']) {
      await body.pressSequentially(word);
      await settled();
    }
    expect(await height()).toBe(start);
    for (let i = 0; i < 12; i++) {
      await body.press('Enter');
      await settled();
    }
    const grown = await height();
    expect(grown).toBeGreaterThan(start);
    await body.pressSequentially('Zeile');
    await settled();
    expect(await height()).toBe(grown);
    await compose.keyboard.press('Escape');
    await dismissed(g);
    await compose.setViewportSize({ width: 380, height: start });
  });
});

describe('compose requests', () => {
  it('takes a second request queued while it is open, by its generation', async () => {
    await newNote();
    const g = await generation();
    await compose.locator('.body-field').fill('Erste Notiz');
    await until(() => rows(), (r) => r.some((x) => x.body === 'Erste Notiz'));
    // "Neue Notiz" again: the text becomes a draft and the compose starts afresh.
    await panel.bringToFront();
    let applied = presented();
    await panel.locator('.btn-new').click();
    await applied;
    await compose.bringToFront();
    await until(() => compose.locator('.body-field').inputValue(), (v) => v === '');
    expect(await rows()).toContainEqual(expect.objectContaining({ body: 'Erste Notiz', draft: true }));
    expect(await generation()).toBe(g);
    // A request of an older generation finds nothing. The page takes the
    // request before the next text is typed: text it found would become a draft.
    applied = presented();
    await panel.locator('.btn-new').click();
    expect(await h.call('compose', 'compose-next', { generation: g - 1 })).toBeNull();
    await applied;
    await compose.locator('.body-field').fill('Zweite Notiz');
    await compose.keyboard.press('Control+Enter');
    await dismissed(g);
    expect(await rows()).toContainEqual(expect.objectContaining({ body: 'Zweite Notiz', draft: false }));
    // The newer generation's editor takes the next request.
    await newNote();
    expect(await generation()).toBe(g + 1);
    await compose.keyboard.press('Escape');
    await dismissed(g + 1);
  });
});

describe('dictation', () => {
  const voice = (phase: string, after: number, extra: object = {}): VoiceEvent => ({
    name: 'voice',
    payload: { phase, progress: phase === 'loading' ? 0 : 100, text: '', session: 0, ...extra },
    after,
  });
  const wave = (after: number, level: number): VoiceEvent => ({
    name: 'voice-wave',
    payload: { session: 7, pairs: Array.from({ length: 4 }, (_, i) => [-level * (i + 1), level * (i + 1)]) },
    after,
  });
  const recognised = 'Hallo aus dem Diktat';
  const script = {
    events: {
      start: [voice('loading', 0), voice('loading', 40, { progress: 100 }), voice('recording', 80, { session: 7 }), wave(120, 4000), wave(160, 7000)],
      stop: [voice('transcribing', 0), voice('done', 150, { text: recognised })],
      cancel: [voice('idle', 0, { progress: 0 })],
    },
  };
  const mic = () => compose.locator('.micbtn');
  const press = async (hold: number) => {
    const box = (await mic().boundingBox())!;
    await compose.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await compose.mouse.down();
    await compose.waitForTimeout(hold);
    await compose.mouse.up();
  };

  it('toggles with clicks, draws the wave and puts the text into the note', async () => {
    await h.voiceScript(script);
    await newNote();
    await compose.locator('.body-field').fill('Anfang:');
    await press(60);
    await until(() => mic().getAttribute('title'), (t) => t === 'Aufnahme beenden');
    expect(await mic().getAttribute('aria-pressed')).toBe('true');
    expect(await mic().evaluate((el) => el.classList.contains('rec'))).toBe(true);
    await until(() => compose.locator('.voice-wave path').getAttribute('d'), (d) => Boolean(d && d !== 'M0,16 H190'));
    expect(await compose.locator('.voice-wave path').getAttribute('d')).toMatch(/^M0,16\.00 L.* Z$/);
    await compose.screenshot({ path: `${artifacts}/browser-compose-dictation.png` });
    // A short press was a click: the dictation runs until the next one.
    await compose.waitForTimeout(500);
    expect(await h.voiceActions()).toEqual(['start']);
    await press(60);
    await until(() => compose.locator('.body-field').inputValue(), (v) => v === `Anfang: ${recognised}`);
    expect(await h.voiceActions()).toEqual(['start', 'stop']);
    expect(await mic().getAttribute('title')).toBe('Diktieren');
    const saved = await until(
      () => rows().then((r) => r.find((x) => x.body.startsWith('Anfang:'))),
      (x) => x?.body === `Anfang: ${recognised}`,
    );
    expect((await h.note(saved!.id)).source).toBe('voice');
  });

  it('records while held and stops at the release', async () => {
    await h.voiceScript(script);
    await press(900);
    await until(() => compose.locator('.body-field').inputValue(), (v) => v.endsWith(`${recognised} ${recognised}`));
    expect(await h.voiceActions()).toEqual(['start', 'stop']);
  });

  it('shows the core\'s answer while dictation is not available', async () => {
    await h.voiceScript(null);
    await press(60);
    await until(() => compose.getByRole('alert').count(), (n) => n === 1);
    expect(await compose.getByRole('alert').textContent()).toContain('Diktat ist nicht verfügbar.');
    expect(await mic().getAttribute('title')).toBe('Diktieren');
    expect(await mic().getAttribute('aria-pressed')).toBe('false');
    const g = await generation();
    await compose.locator('.body-field').focus();
    await compose.keyboard.press('Control+Enter');
    await dismissed(g);
    expect(await h.violations(compose)).toEqual([]);
    expect(h.errors).toEqual([]);
  });
});
