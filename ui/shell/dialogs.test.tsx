import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Modal } from './dialogs';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = '';
});

function Page({ open }: { open: boolean }) {
  return (
    <>
      <button id="opener">Back</button>
      <input id="title" />
      {open && (
        <Modal title="This song needs a title" onCancel={() => {}}>
          <button data-autofocus>Enter title</button>
        </Modal>
      )}
    </>
  );
}

describe('Modal focus on close', () => {
  it.each([
    // [what happens before the dialog goes, where the focus ends]
    ['nothing: the focus goes back to where it was', () => {}, 'opener'],
    ['the closing action focused the title: it stays there', () => document.getElementById('title')!.focus(), 'title'],
  ])('%s', (_, beforeClose, expected) => {
    act(() => root.render(<Page open={false} />));
    document.getElementById('opener')!.focus();
    act(() => root.render(<Page open />));
    expect(document.activeElement?.textContent).toBe('Enter title');
    beforeClose();
    act(() => root.render(<Page open={false} />));
    expect(document.activeElement?.id).toBe(expected);
  });
});
