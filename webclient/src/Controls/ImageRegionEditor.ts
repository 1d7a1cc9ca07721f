/// <reference path="Container.ts" />
/// <reference path="Button.ts" />
/// <reference path="ImageRegion.ts" />
namespace Marrowlume {
    // The crop editor: zoom and move buttons above the preview; the wheel zooms and a drag moves the picture.
    export class ImageRegionEditor extends Container {
        private readonly region: ImageRegion;
        // The region or the picture changed.
        readonly changed: Event0;
        private lastX: number | null = null;
        private lastY: number | null = null;

        constructor(size: number) {
            super();
            this.setWidth(size + "px");
            this.region = new ImageRegion(size);
            this.changed = this.region.changed;
            const buttons: Array<[string, string, (region: ImageRegion) => void, boolean]> = [
                ["++", "Zoom in 10 %", (r) => r.zoomIn(10, Units.Percent), false],
                ["+", "Zoom in 1 pixel", (r) => r.zoomIn(1, Units.Pixels), false],
                ["-", "Zoom out 1 pixel", (r) => r.zoomOut(1, Units.Pixels), false],
                ["--", "Zoom out 10 %", (r) => r.zoomOut(10, Units.Percent), false],
                ["\u21c7", "Move left 10 %", (r) => r.moveLeft(10, Units.Percent), true],
                ["\u2190", "Move left 1 pixel", (r) => r.moveLeft(1, Units.Pixels), false],
                ["\u2192", "Move right 1 pixel", (r) => r.moveRight(1, Units.Pixels), false],
                ["\u21c9", "Move right 10 %", (r) => r.moveRight(10, Units.Percent), false],
                ["\u21c8", "Move up 10 %", (r) => r.moveUp(10, Units.Percent), true],
                ["\u2191", "Move up 1 pixel", (r) => r.moveUp(1, Units.Pixels), false],
                ["\u2193", "Move down 1 pixel", (r) => r.moveDown(1, Units.Pixels), false],
                ["\u21ca", "Move down 10 %", (r) => r.moveDown(10, Units.Percent), false],
            ];
            // One row as wide as the preview.
            const row = new Container();
            row.show("flex");
            row.setMargin("0 0 4px 0");
            for (const [text, description, action, separated] of buttons) {
                const button = new Button();
                button.setText(text);
                button.setLabel(description);
                const style = button.getElement().style;
                style.flex = "1 1 0";
                style.minWidth = "0";
                style.padding = "2px 0";
                style.fontSize = "12px";
                style.letterSpacing = "-1px";
                if (separated) {
                    button.setMargin("0 0 0 10px");
                }
                button.clicked.subscribe(() => action(this.region));
                row.appendChild(button);
            }
            this.appendChild(row);
            this.appendChild(this.region);

            this.element.addEventListener(
                "wheel",
                (event) => {
                    event.preventDefault();
                    if (event.deltaY > 0) {
                        this.region.zoomOut(10, Units.Percent);
                    } else if (event.deltaY < 0) {
                        this.region.zoomIn(10, Units.Percent);
                    }
                },
                { passive: false },
            );
            this.element.addEventListener("mousemove", (event) => this.mouseMoved(event));
        }

        setURL(url: string): void {
            this.region.setURL(url);
        }

        getRegion(): Region {
            return this.region.getRegion();
        }

        setRegion(region: Region): void {
            this.region.setRegion(region);
        }

        resetRegion(): void {
            this.region.resetRegion();
        }

        setWholeByDefault(whole: boolean): void {
            this.region.setWholeByDefault(whole);
        }

        // The picture has loaded and the region lies inside it.
        isRegionValid(): boolean {
            return this.region.isRegionValid();
        }

        hasPicture(): boolean {
            return this.region.loaded();
        }

        hasFailed(): boolean {
            return this.region.hasFailed();
        }

        // The region moves against the pointer, so the picture follows it.
        private mouseMoved(event: MouseEvent): void {
            if (event.buttons !== 0 && this.lastX !== null && this.lastY !== null) {
                event.preventDefault();
                const dx = event.pageX - this.lastX;
                const dy = event.pageY - this.lastY;
                if (dx < 0) {
                    this.region.moveRight(-dx, Units.Percent);
                } else if (dx > 0) {
                    this.region.moveLeft(dx, Units.Percent);
                }
                if (dy < 0) {
                    this.region.moveDown(-dy, Units.Percent);
                } else if (dy > 0) {
                    this.region.moveUp(dy, Units.Percent);
                }
            } else if (event.buttons !== 0) {
                event.preventDefault();
            }
            this.lastX = event.pageX;
            this.lastY = event.pageY;
        }
    }
}
