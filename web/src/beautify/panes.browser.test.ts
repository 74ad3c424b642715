// @vitest-environment node
// The settings panes of the built beautify page in real Chromium against
// the real core, and the files that come in (dropped, chosen) and go out
// (dragged). Stand-in answers are used only for what a headless core cannot
// give: the choice made in a file dialog.
import { writeFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { skipPageTests } from '../../tests/harness';
import { pageTests } from '../../tests/beautify/browser-support';
import { TEXT } from './state';

describe.skipIf(skipPageTests())('beautify panes and files in Chromium', { timeout: 60_000 }, () => {
  const t = pageTests();
  const { previews, sent, lastPreview, settled, open, status, visible, tab, pickEntry, nextPreview } = t;
  it('without a background hides its rows and the wheel leaves the scale alone', async () => {
    const p = await open();
    await tab(p, 'layout');
    const wheel = async (dy: number) => {
      await p.page.mouse.move(400, 400);
      await p.page.mouse.wheel(0, dy);
      await settled(p);
    };
    // With a background the wheel is the scale: +2 up, -2 down.
    const size = () => p.page.$eval('#size', (el) => Number((el as HTMLInputElement).value));
    const start = await size();
    await wheel(-100);
    expect(await size()).toBe(start + 2);
    expect(lastPreview(p).padding).toBeCloseTo((100 - (start + 2)) / 200, 6);
    expect(await p.page.textContent('#size-out')).toBe(`${start + 2}%`);
    await wheel(100);
    await wheel(100);
    expect(await size()).toBe(start - 2);

    await p.page.click('#bare');
    await settled(p);
    expect(lastPreview(p).bare).toBe(true);
    const rows = ['#canvas-dd', '#size', '#sh-alpha', '#sh-blur'];
    for (const r of rows) expect(await visible(p, r), r).toBe(false);
    const count = previews(p).length;
    const padding = lastPreview(p).padding;
    await wheel(-100);
    await wheel(100);
    expect(previews(p)).toHaveLength(count);
    expect(await size()).toBe(start - 2);
    await tab(p, 'bg');
    expect(await visible(p, '.bg-group')).toBe(false);
    expect(await p.page.textContent('#pane-bg .note')).toBe(TEXT.bareNote);
    await p.page.click('#copy');
    await p.waitForCall('beautify_export');
    expect(sent(p.callsOf('beautify_export')[0]).padding).toBe(padding);
    await p.close();
  });

  it('remembers the gradient kind and the wallpaper across background sources', async () => {
    const p = await open();
    const source = (label: string) => p.page.click(`#bg-source button:text-is("${label}")`);
    let n = previews(p).length;
    await p.page.click('#bg-kind button[title="Радиальный градиент"]');
    expect((await nextPreview(p, n)).bg_kind).toBe('radial');
    n = previews(p).length;
    await source('Обои');
    let s = await nextPreview(p, n);
    expect([s.bg_kind, s.bg_image]).toEqual(['image', 'wallpaper:sonoma']);
    expect(await visible(p, '#wallpapers')).toBe(true);
    expect(await visible(p, '#bg-presets')).toBe(false);
    expect(await p.page.$$eval('#wallpapers .thumb', (t) => t.length)).toBe(12);
    n = previews(p).length;
    await p.page.click('#wallpapers .thumb[title="Лес"]');
    expect((await nextPreview(p, n)).bg_image).toBe('wallpaper:forest');
    expect(await p.page.getAttribute('#wallpapers .thumb.on', 'title')).toBe('Лес');
    expect(await visible(p, '#bg-blur')).toBe(true);
    n = previews(p).length;
    await source('Градиент');
    expect((await nextPreview(p, n)).bg_kind).toBe('radial');
    n = previews(p).length;
    await source('Обои');
    s = await nextPreview(p, n);
    expect([s.bg_kind, s.bg_image]).toEqual(['image', 'wallpaper:forest']);
    await p.close();
  });

  it('a first picture background asks for a file; cancelling fills with colour and says so', async () => {
    const p = await open();
    p.desktop('pick_file', { ok: null });
    const n = previews(p).length;
    await p.page.click('#bg-source button:text-is("Картинка")');
    await p.waitForCall('pick_file');
    const s = await nextPreview(p, n);
    expect(p.callsOf('pick_file')[0].args).toEqual({
      title: 'Картинка для фона',
      filters: [{ name: 'Изображение', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }],
    });
    expect([s.bg_kind, s.bg_image]).toEqual(['image', '']);
    expect(await status(p)).toBe(TEXT.noPicture);
    expect(await p.page.textContent('#bg-pick')).toBe('Выбрать файл…');
    // A chosen file: its name on the button, the path as its title, a clear mark.
    const picture = await t.h.writePicture({ name: 'фон.png', width: 60, height: 40 });
    p.desktop('pick_file', { ok: picture.path });
    const m = previews(p).length;
    await p.page.click('#bg-pick');
    expect((await nextPreview(p, m)).bg_image).toBe(picture.path);
    expect(await p.page.textContent('#bg-pick')).toBe('фон.png');
    expect(await p.page.getAttribute('#bg-pick', 'title')).toBe(picture.path);
    expect(await visible(p, '#bg-clear')).toBe(true);
    await p.page.click('#bg-clear');
    await settled(p);
    expect(lastPreview(p).bg_image).toBe('');
    expect(await visible(p, '#bg-clear')).toBe(false);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it('keeps two to five colour stops and adds the mean of the last two', async () => {
    const p = await open();
    const stops = () =>
      p.page.$$eval('#bg-stops input[type="color"]', (els) => els.map((e) => (e as HTMLInputElement).value));
    const removers = () => p.page.$$eval('#bg-stops .stop-remove', (els) => els.length);
    await p.page.fill('#bg-stops .stop:nth-child(1) input', '#000000');
    await p.page.fill('#bg-stops .stop:nth-child(2) input', '#ffffff');
    await settled(p);
    expect(await removers()).toBe(0);
    let n = previews(p).length;
    await p.page.click('#bg-stop-add');
    expect((await nextPreview(p, n)).bg_stops).toEqual([
      [0, 0, 0],
      [128, 128, 128],
      [255, 255, 255],
    ]);
    expect(await removers()).toBe(3);
    await p.page.click('#bg-stop-add');
    await p.page.click('#bg-stop-add');
    await settled(p);
    expect(await stops()).toEqual(['#000000', '#808080', '#c0c0c0', '#e0e0e0', '#ffffff']);
    expect(await p.page.isDisabled('#bg-stop-add')).toBe(true);
    expect(await p.page.getAttribute('#bg-stops .stop:nth-child(2) input', 'title')).toBe('Цвет 2');
    n = previews(p).length;
    await p.page.click('#bg-stops .stop:nth-child(2) .stop-remove');
    expect((await nextPreview(p, n)).bg_stops).toHaveLength(4);
    expect(await p.page.isDisabled('#bg-stop-add')).toBe(false);
    // A solid fill shows its one colour.
    await p.page.click('#bg-kind button[title="Сплошной цвет"]');
    await settled(p);
    expect(await stops()).toEqual(['#000000']);
    expect(await p.page.getAttribute('#bg-stops input', 'title')).toBe('Цвет');
    expect(await visible(p, '#bg-stop-add')).toBe(false);
    await p.close();
  });

  it('a crop ratio turns trimming and centring off, asks the core and fetches new styles', async () => {
    const p = await open();
    await tab(p, 'layout');
    const row = (id: string) =>
      p.page.$eval(`#${id}`, (el) => {
        const r = el.closest('.row') as HTMLElement;
        return [(el as HTMLInputElement).disabled, r.title, r.classList.contains('disabled')];
      });
    // The framed shot has even plain margins: trimming helps, centring does nothing.
    expect(await row('auto-trim')).toEqual([false, TEXT.trimTitle, false]);
    expect(await row('center')).toEqual([true, TEXT.cannotCenter, true]);
    const n = previews(p).length;
    await pickEntry(p, 'crop-dd', '1:1');
    await nextPreview(p, n);
    expect(p.callsOf('beautify_set_ratio').map((c) => c.args)).toEqual([{ ratio: 1 }]);
    expect(p.callsOf('beautify_styles')).toHaveLength(2);
    // The preview after the crop was asked only once the core had it.
    expect(previews(p).at(-1)!.start).toBeGreaterThan(p.callsOf('beautify_set_ratio')[0].end!);
    // The largest centred square of the 480 × 300 shot.
    expect((previews(p).at(-1)!.answer as { ok: { placement: { src: number[] } } }).ok.placement.src).toEqual([
      90, 0, 300, 300,
    ]);
    expect(await row('auto-trim')).toEqual([true, TEXT.cropConflict, true]);
    expect(await row('center')).toEqual([true, TEXT.cropConflict, true]);
    expect(await p.page.textContent('#crop-dd .dd-label')).toBe('1:1');
    await pickEntry(p, 'crop-dd', 'Без обрезки');
    await settled(p);
    expect(p.callsOf('beautify_set_ratio').at(-1)!.args).toEqual({ ratio: null });
    expect(await row('auto-trim')).toEqual([false, TEXT.trimTitle, false]);
    await p.close();
  });

  it('"Instagram" sets the exact canvas size and says so', async () => {
    const p = await open();
    await tab(p, 'layout');
    const n = previews(p).length;
    await pickEntry(p, 'canvas-dd', 'Instagram');
    const s = await nextPreview(p, n);
    expect([s.canvas_size, s.aspect, s.square]).toEqual([[1080, 1080], 1, true]);
    expect(await p.page.textContent('#canvas-dd .dd-label')).toBe('Instagram');
    expect(await p.page.textContent('#canvas-dd .dd-btn .dd-sub')).toBe('1080×1080');
    await tab(p, 'export');
    expect(await p.page.textContent('#scale-hint')).toBe('Сохраняется размером ровно 1080×1080 px.');
    // The preview has the canvas's shape.
    const img = await p.page.$eval('#preview', (i) => [
      (i as HTMLImageElement).naturalWidth,
      (i as HTMLImageElement).naturalHeight,
    ]);
    expect(img[0]).toBe(img[1]);
    await tab(p, 'layout');
    await pickEntry(p, 'canvas-dd', 'По снимку');
    await settled(p);
    expect([lastPreview(p).canvas_size, lastPreview(p).aspect, lastPreview(p).square]).toEqual([null, null, false]);
    await p.close();
  });

  it('a logo file turns the watermark on; the mark takes it away', async () => {
    const p = await open();
    await tab(p, 'export');
    expect(await visible(p, '#wm-pick')).toBe(false);
    expect(await p.page.textContent('#watermark .hint')).toBe('Подпись или логотип поверх изображения.');
    const logo = await t.h.writePicture({ name: 'logo.png', width: 40, height: 20 });
    await p.page.click('#wm-enabled');
    // The watermark is switched off while the dialog is open; the chosen logo switches it on.
    const dialog = p.hold('pick_file');
    p.desktop('pick_file', { ok: logo.path });
    await p.page.click('#wm-pick');
    await dialog.arrived;
    const n0 = previews(p).length;
    await p.page.click('#wm-enabled');
    await p.waitForCall('beautify_preview', n0 + 1);
    expect(lastPreview(p).wm_enabled).toBe(false);
    // The chosen logo's preview is waited for by count: under load the page's
    // short pause before asking can outlast the quiet spell settling looks for.
    const n1 = previews(p).length;
    dialog.release();
    await p.waitForCall('pick_file');
    await p.waitForCall('beautify_preview', n1 + 1);
    await settled(p);
    expect(p.callsOf('pick_file')[0].args).toEqual({
      title: 'Логотип',
      filters: [{ name: 'Изображение', extensions: ['png', 'jpg', 'jpeg'] }],
    });
    expect([lastPreview(p).wm_enabled, lastPreview(p).wm_image]).toEqual([true, logo.path]);
    expect(await p.page.textContent('#wm-pick')).toBe('logo.png');
    expect(await visible(p, '#wm-grid')).toBe(true);
    await p.page.click('#wm-grid .cell[title="Слева сверху"]');
    await settled(p);
    expect(lastPreview(p).wm_position).toBe('top_left');
    expect(await p.page.getAttribute('#wm-grid .cell.on', 'title')).toBe('Слева сверху');
    await p.page.click('#wm-clear');
    await settled(p);
    expect(lastPreview(p).wm_image).toBe('');
    expect(await p.page.textContent('#wm-pick')).toBe('Выбрать PNG…');
    // JPEG shows its quality; the format asks for no picture, only remembering.
    const n = previews(p).length;
    const remembered = p.callsOf('beautify_remember').length;
    await p.page.click('#format button:text-is("JPEG")');
    await p.waitForCall('beautify_remember', remembered + 1);
    expect(previews(p)).toHaveLength(n);
    expect(p.callsOf('beautify_remember').at(-1)!.args.settings).toMatchObject({ format: 'jpeg' });
    expect(await visible(p, '#quality')).toBe(true);
    await p.close();
  });

  it('a phone lying down, or on auto with a wide shot, has no status-bar group', async () => {
    const AUTO = 'Авто: набок, если снимок широкий';
    // prettier-ignore
    const shots: [string, { width: number; height: number }, [string, boolean][]][] = [
      ['a wide shot', { width: 480, height: 300 }, [['Стоя', true], ['Набок', false], [AUTO, false]]],
      ['a tall shot', { width: 300, height: 480 }, [[AUTO, true], ['Набок', false]]],
    ];
    for (const [shot, size, orientations] of shots) {
      await t.h.core.call('reset_config');
      await t.h.makeShot(size);
      const p = await open();
      await tab(p, 'layout');
      expect(await visible(p, '#phone-orient')).toBe(false);
      await p.page.click('#frames button[title="iPhone"]');
      expect(await visible(p, '#phone-orient'), shot).toBe(true);
      for (const [orientation, shown] of orientations) {
        await p.page.click(`#phone-orient button[title="${orientation}"]`);
        expect(await visible(p, '#status-bar'), `${shot}, ${orientation}`).toBe(shown);
      }
      await settled(p);
      await p.close();
    }
    // The group's switch hides its rows.
    await t.h.core.call('reset_config');
    const p = await open();
    await tab(p, 'layout');
    await p.page.click('#frames button[title="iPhone"]');
    await p.page.click('#phone-orient button[title="Стоя"]');
    expect(await visible(p, '#sb-time')).toBe(true);
    await settled(p);
    const before = previews(p).length;
    await p.page.click('#sb-on');
    expect(await visible(p, '#sb-time')).toBe(false);
    // Waited for by count: on a busy machine the page's short pause before
    // asking can outlast the quiet spell that settling looks for.
    expect((await nextPreview(p, before)).status_bar).toBe(false);
    await p.close();
  });

  it('a dropped text file is refused with a message; a mix opens the picture', async () => {
    const p = await open();
    const hint = () => visible(p, '#drop');
    const notes = { path: `${t.h.work}/notes.txt` };
    await writeFile(notes.path, 'a list of things\n');
    await p.fileDrag('enter', [notes.path]);
    expect(await hint()).toBe(false);
    await p.fileDrag('drop', [notes.path]);
    expect(await status(p)).toBe(TEXT.notAPicture);
    expect(p.callsOf('beautify_load_file')).toEqual([]);

    // A real JPEG, made by the browser.
    const jpeg = await p.page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 320;
      c.height = 200;
      const g = c.getContext('2d')!;
      g.fillStyle = '#2a7';
      g.fillRect(0, 0, 320, 200);
      return c.toDataURL('image/jpeg').split(',')[1];
    });
    const photo = `${t.h.work}/Фото.JPG`;
    await writeFile(photo, Buffer.from(jpeg, 'base64'));

    await p.fileDrag('enter', [notes.path, photo]);
    expect(await hint()).toBe(true);
    expect(await p.page.textContent('#drop')).toBe(TEXT.dropHint);
    await p.fileDrag('leave', []);
    expect(await hint()).toBe(false);
    await p.fileDrag('enter', [notes.path, photo]);
    const reloaded = p.page.waitForEvent('load');
    await p.fileDrag('drop', [notes.path, photo]);
    await reloaded;
    await p.waitForCall('beautify_open', 2);
    expect(p.callsOf('beautify_load_file').map((c) => c.args)).toEqual([{ path: photo }]);
    // Remembered before the reload, so the new shot opens with the same look.
    const load = p.callsOf('beautify_load_file')[0];
    expect(p.callsOf('beautify_remember').some((c) => c.start > load.end!)).toBe(true);
    const opened = p.callsOf('beautify_open')[1].answer as { ok: { width: number; height: number } };
    expect([opened.ok.width, opened.ok.height]).toEqual([320, 200]);
    await p.close();
  });

  it('refuses a picture too large to open and stays usable', async () => {
    const p = await open();
    const huge = await t.h.writePicture({ name: 'panorama.png', width: 16001, height: 1 });
    p.desktop('pick_file', { ok: huge.path });
    await p.page.click('#open-file');
    await p.waitForCall('beautify_load_file');
    await settled(p);
    expect(p.callsOf('pick_file')[0].args).toEqual({
      title: 'Открыть картинку',
      filters: [{ name: 'Изображение', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }],
    });
    expect(await status(p)).toBe('«panorama.png»: неподходящий размер 16001×1');
    expect(p.callsOf('beautify_open')).toHaveLength(1);
    // A cancelled dialog does nothing.
    p.desktop('pick_file', { ok: null });
    await p.page.click('#open-file');
    await p.waitForCall('pick_file', 2);
    expect(p.callsOf('beautify_load_file')).toHaveLength(1);
    const n = previews(p).length;
    await p.page.click('#bg-presets .swatch[title="Небо"]');
    await nextPreview(p, n);
    expect(await status(p)).toBeNull();
    await p.close();
  });

  it('prepares the drag-out file ahead, again only for a changed look, and ignores it dropped back', async () => {
    const p = await open();
    const prepared = () => p.callsOf('beautify_drag_prepare');
    expect(prepared().map((c) => c.args.settings)).toEqual([lastPreview(p)]);
    const file = (prepared()[0].answer as { ok: string }).ok;
    // Entering the canvas with the same look reuses the file.
    const box = (await p.page.locator('#ink').boundingBox())!;
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await settled(p);
    expect(prepared()).toHaveLength(1);
    // Its own file dragged over the window is no picture to open.
    await p.fileDrag('enter', [file]);
    expect(await visible(p, '#drop')).toBe(false);
    await p.fileDrag('drop', [file]);
    expect(p.callsOf('beautify_load_file')).toEqual([]);
    // A new look: a new file when the pointer comes back.
    await p.page.mouse.move(5, 5);
    await p.page.click('#bg-presets .swatch[title="Мохито"]');
    await settled(p);
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.waitForCall('beautify_drag_prepare', 2);
    expect(prepared()[1].args.settings).toEqual(lastPreview(p));
    // A press starts the drag; headless, the shell has no desktop to drag onto.
    await p.page.mouse.down();
    await p.page.mouse.up();
    await p.waitForCall('beautify_drag_start');
    await settled(p);
    expect(prepared()).toHaveLength(2);
    expect(await status(p)).toBe('unsupported');
    expect(p.problems).toEqual([]);
    await p.close();
  });
});
