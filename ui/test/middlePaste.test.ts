import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guardMiddlePaste } from '../src/lib/middlePaste';

describe('guardMiddlePaste', () => {
  let stop: () => void;
  let search: HTMLInputElement;
  let card: HTMLElement;
  let editable: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<input id="search"><div id="card">Card</div><div id="editable" contenteditable><b>x</b></div>';
    search = document.getElementById('search') as HTMLInputElement;
    card = document.getElementById('card') as HTMLElement;
    editable = document.getElementById('editable') as HTMLElement;
    stop = guardMiddlePaste();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  const release = (target: Element, button: number) =>
    target.dispatchEvent(new MouseEvent('mouseup', { button, bubbles: true, cancelable: true }));
  // jsdom has no ClipboardEvent constructor: a plain cancelable event stands in.
  const paste = (target: Element) => {
    const e = new Event('paste', { bubbles: true, cancelable: true });
    const seen = vi.fn();
    target.addEventListener('paste', seen);
    target.dispatchEvent(e);
    target.removeEventListener('paste', seen);
    return { refused: e.defaultPrevented, reached: seen.mock.calls.length > 0 };
  };

  it.each([
    ['a middle click on a card, the search focused', () => release(card, 1), () => search, true],
    ['a middle click in the search field itself', () => release(search, 1), () => search, false],
    ['a middle click inside an editable element', () => release(editable.firstElementChild!, 1), () => editable, false],
    ['a left click on a card, then a paste (keys)', () => release(card, 0), () => search, false],
    ['a paste without any click', () => {}, () => search, false],
  ])('%s', (_, click, field, refused) => {
    click();
    expect(paste(field())).toEqual({ refused, reached: !refused });
  });

  it('lets a later paste by the keys through', () => {
    release(card, 1);
    vi.runAllTimers();
    expect(paste(search).refused).toBe(false);
  });
});
