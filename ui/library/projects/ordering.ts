// Reordering a project's songs: the pure moves behind dragging and the
// keyboard, and the keyboard's grab-move-drop machine with what it announces.

/** Moves the item at `from` to `to` (clamped); an index outside the list, or no move, keeps the list. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  if (from < 0 || from >= list.length || !Number.isInteger(from)) return [...list];
  const target = Math.min(list.length - 1, Math.max(0, to));
  if (target === from) return [...list];
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(target, 0, item!);
  return out;
}

export interface KeyboardReorder {
  /** The song being carried, or null. */
  grabbed: string | null;
  /** The order shown while carrying; null means the service's order. */
  order: string[] | null;
}

export type ReorderKey = 'grab' | 'up' | 'down' | 'drop' | 'cancel';

export interface ReorderStep {
  state: KeyboardReorder;
  /** What the live region says, if anything. */
  announce?: string;
  /** The order to send to the service (on a drop). */
  send?: string[];
}

/**
 * One key on a row's handle. `served` is the order the service holds, used
 * when nothing has moved yet and restored on Escape.
 */
export function reorderKey(state: KeyboardReorder, key: ReorderKey, songId: string, title: string, served: readonly string[]): ReorderStep {
  const order = state.order ?? [...served];
  if (state.grabbed === null) {
    if (key !== 'grab' && key !== 'drop') return { state };
    return {
      state: { grabbed: songId, order },
      announce: `Grabbed ${title}. Use arrow keys to move, space to drop, escape to cancel.`,
    };
  }
  const at = order.indexOf(state.grabbed);
  switch (key) {
    case 'up':
    case 'down': {
      const to = key === 'up' ? at - 1 : at + 1;
      // At either end there is nowhere to go, and nothing worth saying.
      if (at < 0 || to < 0 || to >= order.length) return { state };
      const moved = moveItem(order, at, to);
      return { state: { grabbed: state.grabbed, order: moved }, announce: `Moved to position ${to + 1} of ${order.length}.` };
    }
    case 'grab':
    case 'drop':
      return { state: { grabbed: null, order }, announce: `Dropped at position ${at + 1}.`, send: order };
    case 'cancel':
      return { state: { grabbed: null, order: null }, announce: 'Reorder cancelled.' };
  }
}

/**
 * Whether a grab survives a new order from the service. The view's own drop coming back (the
 * order it was already showing) changes nothing on screen, so a grab made since it was sent is
 * kept; any other order outranks what the view holds.
 */
export function keepsGrabOnServedOrder(shown: readonly string[] | null, served: readonly string[]): boolean {
  return shown !== null && shown.length === served.length && shown.every((id, i) => id === served[i]);
}
