import './style.css';
import { invoke } from '../shared/invoke';
import { closeWindow } from '../shared/window';
import { mountOnboarding } from './page';

mountOnboarding(document, { invoke, closeWindow, focusTarget: window });
