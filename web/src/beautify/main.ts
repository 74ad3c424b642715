import './style.css';
import { isMac } from '../shared/icons';
import { invoke, onFileDrag, previewUrl } from '../shared/invoke';
import { startBeautify } from './page';

void startBeautify(document, {
  invoke,
  previewUrl,
  onFileDrag,
  isMac: window.__morvane?.isMac ?? isMac,
  storage: () => window.localStorage,
  confirm: (question) => window.confirm(question),
  window,
});
