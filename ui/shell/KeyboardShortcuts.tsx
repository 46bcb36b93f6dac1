// The keyboard reference, shown on the settings dialog's "Keyboard Shortcuts" page.
import { KEY_BINDINGS } from './keyBindings';

export function KeyboardShortcutsTable() {
  return (
    <table className="key-table" data-testid="shell.shortcuts">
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
  );
}
