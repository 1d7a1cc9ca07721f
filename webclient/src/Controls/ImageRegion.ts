/// <reference path="Control.ts" />
/// <reference path="Units.ts" />
/// <reference path="../Pictures.ts" />
/// <reference path="../Region.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    // A square preview showing the selected square of a picture, scaled to fill it. Zoomed out beyond the
    // picture's shorter side the square reaches past the picture, up to the whole picture: the rest of it shows a
    // blurred, enlarged copy of the picture, as the icon will.
    export class ImageRegion extends Control {
        static readonly minimumSize = 16;

        // The square in the picture's pixels; where it reaches past the picture, left or top is negative.
        private regionLeft = 0;
        private regionTop = 0;
        private regionSize = 0;
        // A filled region set before the picture's size was known, kept as given until it is.
        private pending: Region | null = null;
        private imageWidth = 0;
        private imageHeight = 0;
        private pictureFailed = false;
        // The browser's sources of the address set (the store's copy, the web), and the one being loaded.
        private sources: string[] = [];
        private source = 0;
        // A picture far from square starts whole rather than as its centred square.
        private wholeByDefault = false;
        // The region or the picture changed.
        readonly changed = new Event0();
        // The picture, showing the square's part of it.
        private readonly picture = document.createElement("div");
        // Behind it, in the filled form: the picture stretched over its canvas and blurred.
        private readonly fill = document.createElement("img");
        // Shown until a picture has loaded.
        private readonly placeholder = document.createElement("span");
        // Loads the picture to learn its natural size; never on the page.
        private readonly loader = new Image();

        constructor(private readonly displaySize: number) {
            super(document.createElement("div"));
            this.setWidth(displaySize + "px");
            this.setHeight(displaySize + "px");
            this.element.style.position = "relative";
            this.element.style.overflow = "hidden";
            this.element.style.backgroundColor = "#2c2a44";
            this.show("flex");
            this.setAlignItems("center");
            this.setJustifyContent("center");
            this.fill.alt = "";
            this.fill.draggable = false;
            Object.assign(this.fill.style, { position: "absolute", display: "none", maxWidth: "none", pointerEvents: "none" });
            this.fill.style.filter = `blur(${((12.5 * displaySize) / 256).toFixed(1)}px) brightness(0.69)`;
            this.element.appendChild(this.fill);
            Object.assign(this.picture.style, { position: "absolute", inset: "0", backgroundRepeat: "no-repeat" });
            this.element.appendChild(this.picture);
            this.placeholder.textContent = "Choose a picture";
            this.placeholder.style.color = "#808080";
            this.placeholder.style.position = "relative";
            this.element.appendChild(this.placeholder);
            this.loader.addEventListener("load", () => {
                this.imageWidth = this.loader.naturalWidth;
                this.imageHeight = this.loader.naturalHeight;
                this.placeholder.style.display = this.loaded() ? "none" : "";
                if (this.pending !== null) {
                    this.setRegion(this.pending);
                } else if (this.regionSize === 0) {
                    this.startRegion();
                }
                this.updateBackground();
            });
            this.loader.addEventListener("error", () => {
                // The next source of the address, else the address failed.
                const next = this.sources[this.source + 1];
                if (next !== undefined) {
                    this.source++;
                    this.load(next);
                    return;
                }
                this.pictureFailed = (this.loader.getAttribute("src") ?? "") !== "";
                this.changed.raise();
            });
        }

        // The address is a picture address: with a store's copy, the copy is loaded first.
        setURL(url: string): void {
            this.imageWidth = 0;
            this.imageHeight = 0;
            this.pictureFailed = false;
            this.pending = null;
            this.placeholder.style.display = "";
            this.sources = url === "" ? [""] : pictureSources(url);
            this.source = 0;
            this.load(this.sources[0] ?? "");
            this.resetRegion();
        }

        // Pictures far from square start whole (in the filled form) instead of as their centred square.
        setWholeByDefault(whole: boolean): void {
            this.wholeByDefault = whole;
        }

        setRegion(region: Region): void {
            if (region.filled && !this.loaded()) {
                this.pending = new Region(region.left, region.top, region.size, true);
                this.regionSize = region.size;
                this.updateBackground();
                return;
            }
            this.pending = null;
            const canvas = this.canvas();
            this.regionLeft = region.filled ? region.left - canvas.pictureLeft : region.left;
            this.regionTop = region.filled ? region.top - canvas.pictureTop : region.top;
            this.regionSize = region.size;
            this.updateBackground();
        }

        // Inside the picture, the plain form; reaching past it, the filled form in the canvas's pixels.
        getRegion(): Region {
            if (this.pending !== null) {
                return new Region(this.pending.left, this.pending.top, this.pending.size, true);
            }
            if (!this.loaded() || this.insidePicture()) {
                return new Region(this.regionLeft, this.regionTop, this.regionSize);
            }
            const canvas = this.canvas();
            return new Region(this.regionLeft + canvas.pictureLeft, this.regionTop + canvas.pictureTop, this.regionSize, true);
        }

        // The largest centred square; an odd remainder puts the extra pixel right and below.
        resetRegion(): void {
            this.pending = null;
            this.regionSize = Math.min(this.imageWidth, this.imageHeight);
            this.regionLeft = Math.floor((this.imageWidth - this.regionSize) / 2);
            this.regionTop = Math.floor((this.imageHeight - this.regionSize) / 2);
            this.updateBackground();
        }

        // The whole picture, centred in its square.
        showWhole(): void {
            this.setRegion(new Region(0, 0, this.canvas().size, true));
        }

        zoomIn(quantity: number, units: Units): void {
            if (this.loaded()) {
                const shrinkage = Math.min(this.regionSize - ImageRegion.minimumSize, this.amount(quantity, units));
                // A picture under the minimum on its shorter side is left as it is.
                if (shrinkage > 0) {
                    this.regionSize -= shrinkage;
                    this.regionLeft += Math.floor(shrinkage / 2);
                    this.regionTop += Math.floor(shrinkage / 2);
                    this.keepInside();
                }
            }
            this.updateBackground();
        }

        // Up to the whole picture: past the shorter side the square takes in the canvas around the picture.
        zoomOut(quantity: number, units: Units): void {
            if (this.loaded()) {
                const growth = Math.min(this.canvas().size - this.regionSize, this.amount(quantity, units));
                if (growth > 0) {
                    this.regionSize += growth;
                    const d = Math.floor(growth / 2);
                    this.regionLeft -= d;
                    this.regionTop -= d;
                    this.keepInside();
                }
            }
            this.updateBackground();
        }

        moveLeft(quantity: number, units: Units): void {
            if (this.loaded()) {
                const [least] = this.range(this.imageWidth, this.canvas().pictureLeft);
                this.regionLeft -= Math.min(Math.max(this.regionLeft - least, 0), this.amount(quantity, units));
            }
            this.updateBackground();
        }

        moveRight(quantity: number, units: Units): void {
            if (this.loaded()) {
                const [, most] = this.range(this.imageWidth, this.canvas().pictureLeft);
                this.regionLeft += Math.min(Math.max(most - this.regionLeft, 0), this.amount(quantity, units));
            }
            this.updateBackground();
        }

        moveUp(quantity: number, units: Units): void {
            if (this.loaded()) {
                const [least] = this.range(this.imageHeight, this.canvas().pictureTop);
                this.regionTop -= Math.min(Math.max(this.regionTop - least, 0), this.amount(quantity, units));
            }
            this.updateBackground();
        }

        moveDown(quantity: number, units: Units): void {
            if (this.loaded()) {
                const [, most] = this.range(this.imageHeight, this.canvas().pictureTop);
                this.regionTop += Math.min(Math.max(most - this.regionTop, 0), this.amount(quantity, units));
            }
            this.updateBackground();
        }

        // The picture has loaded and the region lies inside it, or in its canvas in the filled form.
        isRegionValid(): boolean {
            if (!this.loaded() || this.pending !== null || this.regionSize <= 0) {
                return false;
            }
            const canvas = this.canvas();
            const left = this.regionLeft + canvas.pictureLeft;
            const top = this.regionTop + canvas.pictureTop;
            const inCanvas = left >= 0 && top >= 0 && left + this.regionSize <= canvas.size && top + this.regionSize <= canvas.size;
            return this.insidePicture() || inCanvas;
        }

        // The last address set could not be loaded as a picture.
        hasFailed(): boolean {
            return this.pictureFailed;
        }

        // Before the picture has loaded its size is unknown, so the region is left alone.
        loaded(): boolean {
            return this.imageWidth > 0 && this.imageHeight > 0;
        }

        private load(source: string): void {
            this.picture.style.backgroundImage = "url(" + JSON.stringify(source) + ")";
            this.fill.src = source;
            this.loader.src = source;
        }

        // A new picture's first region.
        private startRegion(): void {
            const start = this.wholeByDefault ? defaultRegion(this.imageWidth, this.imageHeight) : null;
            if (start !== null && start.filled) {
                this.setRegion(start);
            } else {
                this.resetRegion();
            }
        }

        private canvas(): Canvas {
            return canvasOf(this.imageWidth, this.imageHeight);
        }

        private insidePicture(): boolean {
            return (
                this.regionLeft >= 0 &&
                this.regionTop >= 0 &&
                this.regionLeft + this.regionSize <= this.imageWidth &&
                this.regionTop + this.regionSize <= this.imageHeight
            );
        }

        // Where the square may lie along one side of the picture: inside it while the square is not larger than
        // the picture there; else holding the picture's whole extent and inside the canvas.
        private range(extent: number, pictureOffset: number): [number, number] {
            if (this.regionSize <= extent) {
                return [0, extent - this.regionSize];
            }
            return [
                Math.max(extent - this.regionSize, -pictureOffset),
                Math.min(0, this.canvas().size - pictureOffset - this.regionSize),
            ];
        }

        private keepInside(): void {
            const canvas = this.canvas();
            const [left, right] = this.range(this.imageWidth, canvas.pictureLeft);
            const [top, bottom] = this.range(this.imageHeight, canvas.pictureTop);
            this.regionLeft = Math.min(right, Math.max(left, this.regionLeft));
            this.regionTop = Math.min(bottom, Math.max(top, this.regionTop));
        }

        private amount(quantity: number, units: Units): number {
            const requested = units === Units.Percent ? Math.floor((quantity / 100) * this.regionSize) : quantity;
            return Math.max(1, requested);
        }

        private updateBackground(): void {
            const scale = (value: number): number => Math.round((value * this.displaySize) / this.regionSize);
            const style = this.picture.style;
            const left = this.pending === null ? this.regionLeft : 0;
            const top = this.pending === null ? this.regionTop : 0;
            style.backgroundSize = scale(this.imageWidth) + "px";
            style.backgroundPosition = scale(-left) + "px " + scale(-top) + "px";
            // The fill: the picture's largest centred square stretched over the canvas, behind the square.
            const filled = this.loaded() && this.pending === null && !this.insidePicture();
            this.fill.style.display = filled ? "block" : "none";
            if (filled) {
                const canvas = this.canvas();
                const stretch = canvas.size / Math.min(this.imageWidth, this.imageHeight);
                const width = this.imageWidth * stretch;
                const height = this.imageHeight * stretch;
                const originLeft = (canvas.size - width) / 2 - (left + canvas.pictureLeft);
                const originTop = (canvas.size - height) / 2 - (top + canvas.pictureTop);
                // Past the canvas's edges, so that the blur has picture to take in there too.
                const margin = this.regionSize / 10;
                Object.assign(this.fill.style, {
                    left: scale(originLeft - margin) + "px",
                    top: scale(originTop - margin) + "px",
                    width: scale(width + 2 * margin) + "px",
                    height: scale(height + 2 * margin) + "px",
                });
            }
            this.changed.raise();
        }
    }
}
