// Tab "Текст и защита": text recognition with its language chips, and the
// search for sensitive data with its kind chips, dimmed while it is off.

import { toggle, toggleSwitch, type ControlHost } from '../../shared/controls';
import type { SensitiveKind } from '../../shared/commands';
import { el } from '../../shared/dom';
import { errorText } from '../../shared/invoke';
import { TEXT, kindLabel, toggleIn } from '../state';
import { card, group, settingRow, type TabContext } from './common';

export interface TextTab {
  readonly el: HTMLElement;
  /** Asks the core for languages and kinds (one after the other) and builds both groups anew. */
  rebuild(): Promise<void>;
}

export function textTab(ctx: TabContext): TextTab {
  const draft = () => ctx.state.draft;
  const ocr = group('Распознавание текста');
  const ocrCard = card();
  ocr.body.append(ocrCard);
  const privacy = group('Защита данных');
  const privacyCard = card();
  privacyCard.id = 'privacy-card';
  privacy.body.append(privacyCard);

  const dim = () => {
    for (const r of Array.from(privacyCard.querySelectorAll<HTMLElement>('.srow.dependent')))
      r.classList.toggle('dimmed', !draft().privacy.enabled);
  };
  const host: ControlHost = {
    changed: () => {
      ctx.host.changed();
      dim();
    },
    schedule: () => undefined,
    refresh: () => undefined,
  };

  const sw = (id: string, get: () => boolean, set: (on: boolean) => void) => toggleSwitch({ id, get, set }, host);
  const chips = (id: string) => {
    const box = el('div', 'chips');
    box.id = id;
    return box;
  };
  const failed = (box: HTMLElement, e: unknown) => {
    const text = errorText(e);
    box.replaceChildren(el('span', 'chips-error', text));
    ctx.setStatus(text);
  };

  const buildOcr = async () => {
    const langs = chips('ocr-languages');
    ocrCard.replaceChildren(
      settingRow(
        'Распознавать после выделения',
        'Текст можно выделять и копировать прямо на снимке',
        sw(
          'ocr-auto',
          () => draft().ocr.auto_on_select,
          (on) => (draft().ocr.auto_on_select = on),
        ),
      ),
      settingRow(
        'Сначала быстро, потом точно',
        'Черновой результат появляется почти сразу',
        sw(
          'ocr-two-stage',
          () => draft().ocr.two_stage,
          (on) => (draft().ocr.two_stage = on),
        ),
      ),
      settingRow(
        'Уточнять через Tesseract',
        'Точнее, но заметно медленнее',
        sw(
          'ocr-tesseract',
          () => draft().ocr.use_tesseract,
          (on) => (draft().ocr.use_tesseract = on),
        ),
      ),
      el(
        'div',
        'srow stacked',
        el(
          'div',
          'row-text',
          el('div', 'row-title', 'Языки'),
          el('div', 'row-sub', 'Каждый язык замедляет распознавание примерно вдвое'),
        ),
        langs,
      ),
    );
    let list: string[];
    try {
      list = await ctx.invoke('list_ocr_languages');
    } catch (e) {
      failed(langs, e);
      return;
    }
    if (list.length === 0) {
      langs.append(el('p', 'chips-empty', TEXT.noLanguages, el('code', '', TEXT.noLanguagesCommand)));
      return;
    }
    for (const lang of list) {
      const chip = toggle(
        {
          get: () => draft().ocr.languages.includes(lang),
          set: (on) => (draft().ocr.languages = toggleIn(draft().ocr.languages, lang, on)),
          label: lang,
          title: () => lang,
        },
        host,
      );
      chip.button.dataset.value = lang;
      langs.append(chip.el);
    }
  };

  const buildPrivacy = async () => {
    const kinds = chips('privacy-kinds');
    const dependent = (row: HTMLElement) => {
      row.classList.add('dependent');
      return row;
    };
    privacyCard.replaceChildren(
      settingRow(
        'Искать пароли, ключи, карты',
        'Найденное подсвечивается, скрыть можно одним щелчком',
        sw(
          'privacy-enabled',
          () => draft().privacy.enabled,
          (on) => (draft().privacy.enabled = on),
        ),
      ),
      dependent(
        settingRow(
          'Скрывать сразу, без вопроса',
          'Легко не заметить — включайте осознанно',
          sw(
            'privacy-auto-hide',
            () => draft().privacy.auto_hide,
            (on) => (draft().privacy.auto_hide = on),
          ),
        ),
      ),
      dependent(el('div', 'srow stacked', el('div', 'row-text', el('div', 'row-title', 'Что искать')), kinds)),
    );
    dim();
    let list: SensitiveKind[];
    try {
      list = await ctx.invoke('list_sensitive_kinds');
    } catch (e) {
      failed(kinds, e);
      return;
    }
    if (list.length === 0) kinds.append(el('p', 'chips-empty', TEXT.noKinds));
    for (const kind of list) {
      const label = kindLabel(kind);
      const chip = toggle(
        {
          get: () => draft().privacy.kinds.includes(kind.key),
          set: (on) => (draft().privacy.kinds = toggleIn(draft().privacy.kinds, kind.key, on)),
          label,
          title: () => label,
        },
        host,
      );
      chip.button.dataset.value = kind.key;
      kinds.append(chip.el);
    }
  };

  return {
    el: el('div', 'tab-body', ocr.el, privacy.el),
    async rebuild() {
      await buildOcr();
      await buildPrivacy();
    },
  };
}
