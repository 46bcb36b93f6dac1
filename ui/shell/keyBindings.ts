// The keys the workspace answers to, in the order a writer needs them. The
// settings dialog's Keyboard Shortcuts page shows this list, so a new binding belongs here as well.
export interface KeyBinding {
  keys: string;
  action: string;
}

export const KEY_BINDINGS: KeyBinding[] = [
  { keys: 'Ctrl+S', action: 'Save the open song (Create for a new one)' },
  { keys: 'Escape', action: 'Close the open dialog or menu' },
  { keys: 'Tab / Shift+Tab', action: 'Move to the next or previous control; inside a dialog, stay in it' },
  { keys: '← / →', action: 'Move between the editor’s tool tabs' },
  { keys: '↑ / ↓', action: 'Move within the starting-template menu' },
  { keys: 'Enter / Space', action: 'Press the focused button' },
];
