// The shell's dialogs, handed to the library's views: one modal behaviour
// (focus trap, Escape, the safe choice first) for the whole window, without
// the features reaching up into the shell.
import type { ComponentType, ReactNode } from 'react';

export interface KitModalProps {
  title: string;
  onCancel: () => void;
  busy?: boolean;
  testId?: string;
  role?: 'alertdialog' | 'dialog';
  children: ReactNode;
}

export interface KitConfirmProps {
  title: string;
  message: ReactNode;
  confirm: string;
  onConfirm: () => void;
  onCancel: () => void;
  testId?: string;
}

export interface DialogKit {
  Modal: ComponentType<KitModalProps>;
  Confirm: ComponentType<KitConfirmProps>;
}
