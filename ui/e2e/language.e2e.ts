// Switching the language setting re-renders every open page in the new language.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Harness, artifacts } from './harness';

const h = new Harness();
let panel: Page;
let note: Page;

beforeAll(async () => {
  await h.start();
  const id = await h.seed('Sprache', 'Ein Text');
  panel = await h.openPanel();
  note = await h.openNote(id);
});
afterAll(() => h.stop());

describe('language', () => {
  it.each([
    ['en', 'New note', 'Search notes', 'Board', 'Saved'],
    ['fr', 'Nouvelle note', 'Rechercher dans les notes', 'Tableau', 'Enregistré'],
    ['it', 'Nuova nota', 'Cerca nelle note', 'Bacheca', 'Salvato'],
    ['de', 'Neue Notiz', 'Notizen durchsuchen', 'Pinwand', 'Gespeichert'],
  ])('%s re-renders the open views', async (code, newNote, search, board, saved) => {
    await h.call('seed', 'setting', { key: 'language', value: code });
    await expect.poll(() => panel.locator('.btn-new-text').textContent()).toBe(newNote);
    expect(await panel.locator('input[type=search]').getAttribute('placeholder')).toBe(search);
    expect(await panel.locator('.segment button').first().textContent()).toContain(board);
    expect(await panel.evaluate(() => document.documentElement.lang)).toBe(code);
    await expect.poll(() => note.locator('.status').textContent()).toBe(saved);
    await panel.screenshot({ path: `${artifacts}/browser-panel-${code}.png` });
  });

  it('shows a core failure translated in the banner, and the note stays usable', async () => {
    await h.call('seed', 'setting', { key: 'language', value: 'en' });
    await expect.poll(() => note.locator('.status').textContent()).toBe('Saved');
    // Another window saves first: this window's revision is stale.
    const id = Number(await note.locator('article').getAttribute('data-note'));
    const stored = await h.note(id);
    await h.call('seed', 'save', { ...stored, body: 'Anderswo geändert', images: [] });
    await note.locator('.body-field').click();
    await note.keyboard.type('!');
    const banner = note.getByRole('alert');
    await expect.poll(() => banner.textContent()).toContain('The note has been changed or deleted in the meantime.');
    expect(await note.locator('.status').textContent()).toBe('Saving failed');
    expect(await note.locator('.body-field').inputValue()).toBe('Ein Text!');
    await note.screenshot({ path: `${artifacts}/browser-note-error.png` });
    await banner.getByRole('button').click();
    await expect.poll(() => banner.count()).toBe(0);
    expect(h.errors).toEqual([]);
  });
});
