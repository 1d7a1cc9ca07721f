/// <reference path="Control.ts" />
/// <reference path="Units.ts" />
/// <reference path="../Region.ts" />
namespace Marrowlume {
    // A square preview showing the selected square of a picture, scaled to fill it.
    export class ImageRegion extends Control {
        static readonly minimumSize = 16;

        private regionLeft = 0;
        private regionTop = 0;
        private regionSize = 0;
        private imageWidth = 0;
        private imageHeight = 0;
        // Loads the picture to learn its natural size; never on the page.
        private readonly loader = new Image();

        constructor(private readonly displaySize: number) {
            super(document.createElement("div"));
            this.setWidth(displaySize + "px");
            this.setHeight(displaySize + "px");
            this.element.style.backgroundRepeat = "no-repeat";
            this.loader.addEventListener("load", () => {
                this.imageWidth = this.loader.naturalWidth;
                this.imageHeight = this.loader.naturalHeight;
                if (this.regionSize === 0) {
                    this.resetRegion();
                }
                this.updateBackground();
            });
        }

        setURL(url: string): void {
            this.imageWidth = 0;
            this.imageHeight = 0;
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

        // Before the picture has loaded its size is unknown, so the region is left alone.
        private loaded(): boolean {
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
        }
    }
}
