// The word menu: the word under the caret or pointer, and where the menu may
// sit so that it stays inside the window.
import { wordAround } from './caret';

export interface MenuWord {
  word: string;
  range: [number, number];
}

/** The word the menu is about, or null when it is shorter than two letters. */
export function menuWord(text: string, offset: number): MenuWord | null {
  const w = wordAround(text, offset);
  const word = w.text.replace(/'/g, '');
  if (word.length < 2) return null;
  return { word, range: [w.start, w.end] };
}

const MARGIN = 8;
export const MENU_ASSUMED_WIDTH = 200;
const ITEM_HEIGHT = 30;

/** Until the menu is measured it is assumed 200 pixels wide and 30 per item plus 10. */
export function menuPlacement(
  x: number,
  y: number,
  windowWidth: number,
  windowHeight: number,
  size: { width: number; height: number } | { items: number },
): { left: number; top: number } {
  const width = 'width' in size ? size.width : MENU_ASSUMED_WIDTH;
  const height = 'height' in size ? size.height : size.items * ITEM_HEIGHT + 10;
  return {
    left: Math.max(MARGIN, Math.min(x, windowWidth - MARGIN - width)),
    top: Math.max(MARGIN, Math.min(y, windowHeight - MARGIN - height)),
  };
}
