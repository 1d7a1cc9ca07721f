/// <reference path="Container.ts" />
/// <reference path="Button.ts" />
/// <reference path="ImageRegion.ts" />
namespace Marrowlume {
    // The crop editor: zoom and move buttons above the preview; the wheel zooms and a drag moves the picture.
    export class ImageRegionEditor extends Container {
        private readonly region: ImageRegion;
        private lastX: number | null = null;
        private lastY: number | null = null;

        constructor(size: number) {
            super();
            this.setWidth(size + "px");
            this.region = new ImageRegion(size);
            const buttons: Array<[string, (region: ImageRegion) => void, boolean]> = [
                ["++", (r) => r.zoomIn(10, Units.Percent), false],
                ["+", (r) => r.zoomIn(1, Units.Pixels), false],
                ["-", (r) => r.zoomOut(1, Units.Pixels), false],
                ["--", (r) => r.zoomOut(10, Units.Percent), false],
                ["\u21c7", (r) => r.moveLeft(10, Units.Percent), true],
                ["\u2190", (r) => r.moveLeft(1, Units.Pixels), false],
                ["\u2192", (r) => r.moveRight(1, Units.Pixels), false],
                ["\u21c9", (r) => r.moveRight(10, Units.Percent), false],
                ["\u21c8", (r) => r.moveUp(10, Units.Percent), true],
                ["\u2191", (r) => r.moveUp(1, Units.Pixels), false],
                ["\u2193", (r) => r.moveDown(1, Units.Pixels), false],
                ["\u21ca", (r) => r.moveDown(10, Units.Percent), false],
            ];
            for (const [text, action, separated] of buttons) {
                const button = new Button();
                button.setText(text);
                if (separated) {
                    button.setMargin("0 0 0 10px");
                }
                button.clicked.subscribe(() => action(this.region));
                this.appendChild(button);
            }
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
