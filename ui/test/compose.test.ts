import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import WindowRoot from '../src/WindowRoot.svelte';
import { FakeCore, contextReply, settle } from './fakeCore';

// A compose window whose queue holds `requests`, answered one by one.
function openCompose(requests: object[] = [{ kind: 'compose', owner: 'panel' }]): FakeCore {
  const queue = [...requests];
  const core = new FakeCore('compose')
    .on('context', () => contextReply({ kind: 'compose' }, { composeGeneration: 2 }))
    .on('compose-next', () => queue.shift() ?? null)
    .on('save', () => ({ id: 41, revision: 1 }));
  render(WindowRoot);
  return core;
}

const presented = (core: FakeCore) =>
  waitFor(() => expect(core.ops('compose-present').length).toBeGreaterThan(0));

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
  document.body.innerHTML = '';
});

describe('compose window', () => {
  it.each([
    ['the second', [true, false, true], true],
    ['the third', [true, true, false], false],
  ])('three quick always-on-top toggles where %s fails end with the last confirmed value', async (_which, answers, end) => {
    const core = openCompose();
    const results = [...answers];
    core.on('note-foreground', () => {
      if (!results.shift()) throw 'Der Entwurf wurde bereits geschlossen.';
      return null;
    });
    await presented(core);
    const layer = screen.getByRole('button', { name: 'Immer im Vordergrund' });
    for (let i = 0; i < 3; i++) await fireEvent.click(layer);
    await waitFor(() => expect(core.ops('note-foreground').length).toBe(3));
    await settle();
    expect(core.ops('note-foreground').map((c) => c.args)).toEqual([
      { id: null, value: true, generation: 2 },
      { id: null, value: false, generation: 2 },
      { id: null, value: true, generation: 2 },
    ]);
    expect(layer.getAttribute('aria-pressed')).toBe(String(end));
  });

  it('takes every queued request with its generation and presents each', async () => {
    const core = openCompose([
      { kind: 'compose', owner: 'panel' },
      { kind: 'compose', owner: 'panel', at: [5, 6] },
    ]);
    await waitFor(() => expect(core.ops('compose-present').length).toBe(2));
    expect(core.ops('compose-next').map((c) => c.args)).toEqual([{ generation: 2 }, { generation: 2 }, { generation: 2 }]);
    expect(core.ops('compose-present')[1].args).toMatchObject({ generation: 2, at: [5, 6], owner: 'panel' });
  });

  it('hears dictation only once open, and puts the recognised text into the note as voice', async () => {
    const core = openCompose();
    core.hold('compose-next');
    await waitFor(() => expect(core.ops('compose-next').length).toBe(1));
    core.emit('voice', { phase: 'done', progress: 100, text: 'zu früh', session: 0 });
    core.release('compose-next');
    await presented(core);
    const mic = screen.getByRole('button', { name: 'Diktieren' });
    mic.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }));
    await waitFor(() => expect(core.ops('voice').map((c) => c.args)).toEqual([{ action: 'start' }]));
    expect(screen.getByText(/Sprachmodell · 0 %/)).toBeTruthy();
    core.emit('voice', { phase: 'recording', progress: 100, text: '', session: 3 });
    const stop = await screen.findByRole('button', { name: 'Aufnahme beenden' });
    expect(stop.classList.contains('rec')).toBe(true);
    expect(document.querySelector('.voice-wave')).not.toBeNull();
    core.emit('voice', { phase: 'transcribing', progress: 100, text: '', session: 0 });
    expect(await screen.findByText('Text wird erkannt …')).toBeTruthy();
    core.emit('voice', { phase: 'done', progress: 100, text: 'Hallo Welt', session: 0 });
    await waitFor(() => expect(core.ops('save').length).toBe(1));
    expect(core.ops('save')[0].args).toMatchObject({ body: 'Hallo Welt', source: 'voice', draft: true, generation: 2 });
    expect((screen.getByRole('textbox', { name: 'Notiztext' }) as HTMLTextAreaElement).value).toBe('Hallo Welt');
    expect(screen.getByRole('button', { name: 'Diktieren' }).getAttribute('aria-pressed')).toBe('false');
  });

  it('discards with undo even when dictation is not available', async () => {
    const core = openCompose();
    core.on('voice', () => {
      throw 'Diktat ist nicht verfügbar.';
    });
    await presented(core);
    const body = screen.getByRole('textbox', { name: 'Notiztext' });
    await fireEvent.input(body, { target: { value: 'Entwurf' } });
    screen.getByRole('button', { name: 'Diktieren' }).dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('Diktat ist nicht verfügbar.'));
    await fireEvent.click(screen.getByRole('button', { name: 'Abbrechen' }));
    await waitFor(() => expect(core.ops('change').length).toBe(1));
    expect(core.ops('change')[0].args).toEqual({ id: 41, kind: 'delete', message: 'Notiz verworfen', generation: 2 });
  });
});
