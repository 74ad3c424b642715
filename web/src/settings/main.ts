import './style.css';
import { isMac } from '../shared/icons';
import { invoke } from '../shared/invoke';
import { startSettings } from './page';

void startSettings(document, {
  invoke,
  isMac: window.__morvane?.isMac ?? isMac,
  confirm: (question) => window.confirm(question),
  window,
});
