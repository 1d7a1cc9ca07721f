/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    // A picture no larger than `maxSize` pixels either way.
    export class Icon extends Control {
        readonly clicked = new Event0();
        // The picture could not be loaded or decoded.
        readonly failed = new Event0();
        private readonly image: HTMLImageElement;

        constructor(url: string, maxSize: number) {
            const image = document.createElement("img");
            super(image);
            this.image = image;
            image.style.maxWidth = maxSize + "px";
            image.style.maxHeight = maxSize + "px";
            image.src = url;
            image.addEventListener("click", () => this.clicked.raise());
            image.addEventListener("error", () => this.failed.raise());
        }

        getSource(): string {
            return this.image.src;
        }
    }
}
