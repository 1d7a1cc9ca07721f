/// <reference path="Control.ts" />
/// <reference path="Units.ts" />
/// <reference path="../Region.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    // A square preview showing the selected square of a picture, scaled to fill it.
    export class ImageRegion extends Control {
        static readonly minimumSize = 16;

        private regionLeft = 0;
        private regionTop = 0;
        private regionSize = 0;
        private imageWidth = 0;
        private imageHeight = 0;
        private pictureFailed = false;
        // The region or the picture changed.
        readonly changed = new Event0();
        // Shown until a picture has loaded.
        private readonly placeholder = document.createElement("span");
        // Loads the picture to learn its natural size; never on the page.
        private readonly loader = new Image();

        constructor(private readonly displaySize: number) {
            super(document.createElement("div"));
            this.setWidth(displaySize + "px");
            this.setHeight(displaySize + "px");
            this.element.style.backgroundRepeat = "no-repeat";
            this.element.style.backgroundColor = "#2c2a44";
            this.show("flex");
            this.setAlignItems("center");
            this.setJustifyContent("center");
            this.placeholder.textContent = "Choose a picture";
            this.placeholder.style.color = "#808080";
            this.element.appendChild(this.placeholder);
            this.loader.addEventListener("load", () => {
                this.imageWidth = this.loader.naturalWidth;
                this.imageHeight = this.loader.naturalHeight;
                this.placeholder.style.display = this.loaded() ? "none" : "";
                if (this.regionSize === 0) {
                    this.resetRegion();
                }
                this.updateBackground();
            });
            this.loader.addEventListener("error", () => {
                this.pictureFailed = (this.loader.getAttribute("src") ?? "") !== "";
                this.changed.raise();
            });
        }

        setURL(url: string): void {
            this.imageWidth = 0;
            this.imageHeight = 0;
            this.pictureFailed = false;
            this.placeholder.style.display = "";
            this.element.style.backgroundImage = "url(" + JSON.stringify(url) + ")";
            this.loader.src = url;
            this.resetRegion();
        }

        setRegion(region: Region): void {
            this.regionLeft = region.left;
            this.regionTop = region.top;
            this.regionSize = region.size;
            this.updateBackground();
        }

        getRegion(): Region {
            return new Region(this.regionLeft, this.regionTop, this.regionSize);
        }

        // The largest centred square; an odd remainder puts the extra pixel right and below.
        resetRegion(): void {
            this.regionSize = Math.min(this.imageWidth, this.imageHeight);
            this.regionLeft = Math.floor((this.imageWidth - this.regionSize) / 2);
            this.regionTop = Math.floor((this.imageHeight - this.regionSize) / 2);
            this.updateBackground();
        }

        zoomIn(quantity: number, units: Units): void {
            if (this.loaded()) {
                const shrinkage = Math.min(this.regionSize - ImageRegion.minimumSize, this.amount(quantity, units));
                // A picture under the minimum on its shorter side is left as it is.
                if (shrinkage > 0) {
                    this.regionSize -= shrinkage;
                    this.regionLeft += Math.floor(shrinkage / 2);
                    this.regionTop += Math.floor(shrinkage / 2);
                }
            }
            this.updateBackground();
        }

        zoomOut(quantity: number, units: Units): void {
            if (this.loaded()) {
                const growth = Math.min(
                    Math.min(this.imageWidth, this.imageHeight) - this.regionSize,
                    this.amount(quantity, units),
                );
                this.regionSize += growth;
                const d = Math.floor(growth / 2);
                this.regionLeft = Math.min(this.imageWidth - this.regionSize, Math.max(0, this.regionLeft - d));
                this.regionTop = Math.min(this.imageHeight - this.regionSize, Math.max(0, this.regionTop - d));
            }
            this.updateBackground();
        }

        moveLeft(quantity: number, units: Units): void {
            if (this.loaded()) {
                this.regionLeft -= Math.min(this.regionLeft, this.amount(quantity, units));
            }
            this.updateBackground();
        }

        moveRight(quantity: number, units: Units): void {
            if (this.loaded()) {
                this.regionLeft += Math.min(
                    this.imageWidth - this.regionSize - this.regionLeft,
                    this.amount(quantity, units),
                );
            }
            this.updateBackground();
        }

        moveUp(quantity: number, units: Units): void {
            if (this.loaded()) {
                this.regionTop -= Math.min(this.regionTop, this.amount(quantity, units));
            }
            this.updateBackground();
        }

        moveDown(quantity: number, units: Units): void {
            if (this.loaded()) {
                this.regionTop += Math.min(
                    this.imageHeight - this.regionSize - this.regionTop,
                    this.amount(quantity, units),
                );
            }
            this.updateBackground();
        }

        // The picture has loaded and the region lies inside it.
        isRegionValid(): boolean {
            return (
                this.loaded() &&
                this.regionSize > 0 &&
                this.regionLeft >= 0 &&
                this.regionTop >= 0 &&
                this.regionLeft + this.regionSize <= this.imageWidth &&
                this.regionTop + this.regionSize <= this.imageHeight
            );
        }

        // The last address set could not be loaded as a picture.
        hasFailed(): boolean {
            return this.pictureFailed;
        }

        // Before the picture has loaded its size is unknown, so the region is left alone.
        loaded(): boolean {
            return this.imageWidth > 0 && this.imageHeight > 0;
        }

        private amount(quantity: number, units: Units): number {
            const requested = units === Units.Percent ? Math.floor((quantity / 100) * this.regionSize) : quantity;
            return Math.max(1, requested);
        }

        private updateBackground(): void {
            const scale = (value: number): number => Math.round((value * this.displaySize) / this.regionSize);
            const style = this.element.style;
            style.backgroundSize = scale(this.imageWidth) + "px";
            style.backgroundPosition = scale(-this.regionLeft) + "px " + scale(-this.regionTop) + "px";
            this.changed.raise();
        }
    }
}
