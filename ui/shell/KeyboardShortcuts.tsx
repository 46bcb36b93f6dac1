// The keyboard reference, opened from the sidebar.
import { Modal } from './dialogs';
import { KEY_BINDINGS } from './keyBindings';

export function KeyboardShortcutsDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal title="Keyboard shortcuts" onCancel={onClose} testId="shell.shortcuts" role="dialog">
      <table className="key-table">
        <tbody>
          {KEY_BINDINGS.map((b) => (
            <tr key={b.keys}>
              <th scope="row">
                <kbd>{b.keys}</kbd>
              </th>
              <td>{b.action}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="modal-actions">
        <button type="button" className="button primary" data-autofocus onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
