import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import { createDictation, joinDictation, overflowNotice } from '../src/views/editor/dictation.svelte';
import { WaveRing, flatLine, waveScale, type LevelPair } from '../src/views/editor/wave';
import VoiceWave from '../src/views/editor/VoiceWave.svelte';
import { FakeCore, settle } from './fakeCore';

describe('dictated text', () => {
  it.each([
    ['abc', 'x', 'abc x'],
    ['abc\n', 'x', 'abc\nx'],
    ['abc ', 'x', 'abc x'],
    ['', 'x', 'x'],
  ])('%j with %j gives %j', (body, text, joined) => {
    expect(joinDictation(body, text)).toBe(joined);
  });
});

// A dictation against the fake core, with a clock the test moves.
function setup(body = 'abc', limit = 100_000) {
  const core = new FakeCore('compose');
  const clock = { now: 0 };
  const editor = { body, reports: [] as string[], edits: 0 };
  const dictation = createDictation(
    {
      body: () => editor.body,
      validateBody: (next) => ([...next].length > limit ? 'Der Notiztext ist zu lang.' : null),
      takeBody: (next) => {
        editor.body = next;
        editor.edits += 1;
      },
      report: (e) => editor.reports.push(String(e)),
    },
    () => clock.now,
  );
  const button = document.createElement('button');
  document.body.append(button);
  const pointer = (type: string, extra: object = {}) =>
    Object.assign(new Event(type), { button: 0, isPrimary: true, pointerId: 1, ...extra }) as unknown as PointerEvent;
  const press = () => {
    const e = pointer('pointerdown');
    Object.defineProperty(e, 'currentTarget', { value: button });
    dictation.pointerDown(e);
  };
  const actions = () => core.ops('voice').map((c) => c.args.action);
  return { core, clock, editor, dictation, press, pointer, actions };
}

afterEach(() => {
  cleanup();
  delete window.__VELMORA_INTERNALS__;
  document.body.innerHTML = '';
});

describe('dictation button', () => {
  it('starts on a short press and keeps running; a second press stops', async () => {
    const t = setup();
    t.press();
    await settle();
    t.clock.now = 200;
    t.dictation.pointerUp(t.pointer('pointerup'));
    t.dictation.onVoiceEvent({ phase: 'recording', progress: 100, session: 4 });
    expect(t.dictation.recording).toBe(true);
    expect(t.dictation.state.waveSession).toBe(4);
    t.clock.now = 5000;
    t.press();
    await settle();
    expect(t.actions()).toEqual(['start', 'stop']);
    expect(t.dictation.recording).toBe(false);
  });

  it('stops at the release of a long press', async () => {
    const t = setup();
    t.press();
    await settle();
    t.dictation.onVoiceEvent({ phase: 'loading', progress: 0 });
    t.dictation.onVoiceEvent({ phase: 'recording', progress: 100, session: 1 });
    t.clock.now = 2000;
    t.dictation.pointerUp(t.pointer('pointerup'));
    await settle();
    expect(t.actions()).toEqual(['start', 'stop']);
  });

  it('cancels when the pointer is cancelled, and ignores a late "recording"', async () => {
    const t = setup();
    t.press();
    await settle();
    t.dictation.pointerCancel(t.pointer('pointercancel'));
    await settle();
    expect(t.actions()).toEqual(['start', 'cancel']);
    t.dictation.onVoiceEvent({ phase: 'recording', progress: 100, session: 1 });
    expect(t.dictation.state.phase).toBe('loading');
    expect(t.dictation.recording).toBe(false);
    t.dictation.onVoiceEvent({ phase: 'idle', progress: 0 });
    expect(t.dictation.state.phase).toBe('idle');
  });

  it('ignores a release of another pointer and the capture lost after a release', async () => {
    const t = setup();
    t.press();
    await settle();
    t.clock.now = 2000;
    t.dictation.pointerUp(t.pointer('pointerup', { pointerId: 2 }));
    t.dictation.pointerUp(t.pointer('pointerup'));
    t.dictation.pointerCancel(t.pointer('lostpointercapture'));
    await settle();
    expect(t.actions()).toEqual(['start', 'cancel']);
  });

  it('shows a refused start as an error and turns dictating off', async () => {
    const t = setup();
    t.core.on('voice', () => {
      throw 'Diktat ist nicht verfügbar.';
    });
    await t.dictation.toggleDictation();
    expect(t.editor.reports).toEqual(['Diktat ist nicht verfügbar.']);
    expect(t.dictation.state).toMatchObject({ phase: 'error', dictating: false, progress: 0 });
    // The next press tries again.
    await t.dictation.toggleDictation();
    expect(t.actions()).toEqual(['start', 'start']);
  });

  it('does not start while the text is recognised, and reports the core\'s error sentence', async () => {
    const t = setup();
    await t.dictation.toggleDictation();
    t.dictation.onVoiceEvent({ phase: 'transcribing', progress: 100 });
    await t.dictation.toggleDictation();
    expect(t.actions()).toEqual(['start']);
    t.dictation.onVoiceEvent({ phase: 'error', progress: 0, text: 'Kein Mikrofon verfügbar.' });
    expect(t.editor.reports).toEqual(['Kein Mikrofon verfügbar.']);
    expect(t.dictation.state.dictating).toBe(false);
  });

  it.each([[''], [undefined]])('an error without a sentence (%j) still shows the dictation failure', (text) => {
    const t = setup();
    t.dictation.onVoiceEvent({ phase: 'error', progress: 0, text });
    expect(t.editor.reports).toEqual(['Diktat ist nicht verfügbar.']);
  });
});

describe('recognised text', () => {
  it('goes into the body and marks an edit', async () => {
    const t = setup('Einkauf:');
    await t.dictation.toggleDictation();
    t.dictation.onVoiceEvent({ phase: 'done', progress: 100, text: 'Milch und Brot' });
    expect(t.editor.body).toBe('Einkauf: Milch und Brot');
    expect(t.editor.edits).toBe(1);
    expect(t.dictation.state.phase).toBe('idle');
  });

  it('that does not fit becomes a draft of its own, with one notice', async () => {
    const t = setup('x'.repeat(95), 100);
    await t.dictation.toggleDictation();
    t.dictation.onVoiceEvent({ phase: 'done', progress: 100, text: 'zu viel Text' });
    await settle();
    await settle();
    expect(t.editor.body).toBe('x'.repeat(95));
    expect(t.core.ops('voice-drafts').map((c) => c.args)).toEqual([{ text: 'zu viel Text' }]);
    expect(t.core.ops('notice').map((c) => c.args.message)).toEqual([overflowNotice]);
    await t.dictation.seam.saveOverflow();
    expect(t.core.ops('voice-drafts').length).toBe(1);
  });

  it('keeps an overflow whose save failed, and stores it before the next start', async () => {
    const t = setup('x'.repeat(97), 100);
    let refuse = true;
    t.core.on('voice-drafts', () => {
      if (refuse) throw 'Datenbank vorübergehend nicht verfügbar.';
      return null;
    });
    await t.dictation.toggleDictation();
    t.dictation.onVoiceEvent({ phase: 'done', progress: 100, text: 'eins' });
    await waitFor(() => expect(t.editor.reports.length).toBe(1));
    expect(t.editor.reports).toEqual(['Datenbank vorübergehend nicht verfügbar.']);
    refuse = false;
    await t.dictation.toggleDictation();
    expect(t.core.ops('voice-drafts').map((c) => c.args.text)).toEqual(['eins', 'eins']);
    expect(t.actions()).toEqual(['start', 'start']);
  });
});

describe('stopping for a close', () => {
  it('sends nothing when idle, stops and waits for the end otherwise', async () => {
    const t = setup();
    await t.dictation.seam.stopAndWait();
    expect(t.actions()).toEqual([]);
    await t.dictation.toggleDictation();
    t.dictation.onVoiceEvent({ phase: 'recording', progress: 100, session: 2 });
    let stopped = false;
    const waiting = t.dictation.seam.stopAndWait().then(() => (stopped = true));
    await settle();
    expect(t.actions()).toEqual(['start', 'stop']);
    t.dictation.onVoiceEvent({ phase: 'transcribing', progress: 100 });
    await settle();
    expect(stopped).toBe(false);
    t.dictation.onVoiceEvent({ phase: 'done', progress: 100, text: 'Ende' });
    await waiting;
    expect(t.editor.body).toBe('abc Ende');
  });

  it('cancels while the model loads, and does not wait when the core refuses', async () => {
    const t = setup();
    await t.dictation.toggleDictation();
    t.core.on('voice', () => {
      throw 'Diktat ist nicht verfügbar.';
    });
    await t.dictation.seam.stopAndWait();
    expect(t.actions()).toEqual(['start', 'cancel']);
    expect(t.dictation.state.phase).toBe('error');
  });

  it('a discard cancels only a running dictation and never fails', async () => {
    const t = setup();
    t.core.on('voice', () => {
      throw 'Diktat ist nicht verfügbar.';
    });
    await t.dictation.seam.cancel();
    expect(t.actions()).toEqual([]);
    t.core.on('voice', () => null);
    await t.dictation.toggleDictation();
    t.core.on('voice', () => {
      throw 'Diktat ist nicht verfügbar.';
    });
    await expect(t.dictation.seam.cancel()).resolves.toBeUndefined();
    expect(t.actions()).toEqual(['start', 'cancel']);
  });
});

describe('voice wave', () => {
  it.each([
    [0, 16],
    [32767, 2],
    [-32767, 30],
  ])('a level of %i is drawn at y %d', (v, y) => {
    expect(Number((16 - waveScale(v)).toFixed(2))).toBe(y);
  });

  it('draws a flat line for silence on a silent ring, and a band for sound', () => {
    const ring = new WaveRing(false);
    expect(ring.add([[0, 0]], 0, false)).toBe('flat');
    expect(ring.add([], 0, false)).toBe('none');
    expect(ring.add([[-32767, 32767]], 0, false)).toBe('frame');
    const path = ring.path(1000);
    expect(path.startsWith('M0,16.00 L2,16.00')).toBe(true);
    expect(path).toContain(' L190,2.00 L190,30.00 L');
    expect(path.split(' L').length).toBe(192);
    expect(path.endsWith(' Z')).toBe(true);
    // Silence after sound still slides: the loud pair is in the ring.
    expect(ring.add([[0, 0]], 1000, false)).toBe('frame');
  });

  it('keeps the newest 97 pairs of a long batch and slides new pairs in one per 8 ms', () => {
    const ring = new WaveRing(false);
    const pairs: LevelPair[] = Array.from({ length: 150 }, (_, i) => (i === 149 ? [-32767, 32767] : [0, 0]));
    ring.add(pairs, 0, false);
    expect(ring.newPairs).toBe(5);
    expect(ring.shift(16)).toBe(2);
    expect(ring.sliding(16)).toBe(true);
    expect(ring.sliding(40)).toBe(false);
    // Fully slid in, the newest pair is the right-most point.
    expect(ring.path(40)).toMatch(/^M.* L190,2\.00 L190,30\.00 L/);
  });

  it('jumps without sliding under reduced motion', () => {
    const ring = new WaveRing(true);
    ring.add([[-32767, 32767]], 0, false);
    expect(ring.newPairs).toBe(0);
    expect(ring.shift(1)).toBe(0);
    expect(ring.sliding(0)).toBe(false);
    expect(ring.path(0)).toMatch(/ L190,2\.00 L190,30\.00 L/);
  });

  describe('component', () => {
    beforeEach(() => {
      new FakeCore('compose');
    });

    const wave = (detail: unknown) => window.dispatchEvent(new CustomEvent('velmora-voice-wave', { detail }));
    const pathOf = () => document.querySelector('.voice-wave path')!.getAttribute('d');

    it('draws only its own session', async () => {
      render(VoiceWave, { props: { session: 7 } });
      expect(pathOf()).toBe(flatLine);
      wave({ session: 8, pairs: [[-30000, 30000]] });
      await new Promise((r) => setTimeout(r, 60));
      expect(pathOf()).toBe(flatLine);
      wave({ session: 7, pairs: [[-30000, 30000]] });
      await waitFor(() => expect(pathOf()).not.toBe(flatLine));
      expect(document.querySelector('.voice-wave')!.getAttribute('aria-hidden')).toBe('true');
    });
  });
});
