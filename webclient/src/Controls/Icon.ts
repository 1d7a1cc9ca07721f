/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    // A picture no larger than `maxSize` pixels either way; one that fails to load shows a neutral tile.
    export class Icon extends Control {
        static readonly placeholder =
            "data:image/svg+xml," +
            encodeURIComponent(
                '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">' +
                    '<rect x="8" y="8" width="240" height="240" rx="24" fill="#34314f" stroke="#4a4766" stroke-width="4"/>' +
                    '<path d="M64 184l40-52 28 34 20-24 40 42z" fill="#4a4766"/><circle cx="170" cy="92" r="16" fill="#4a4766"/>' +
                    "</svg>",
            );

        readonly clicked = new Event0();
        // The picture could not be loaded or decoded.
        readonly failed = new Event0();
        private readonly source: string;

        constructor(url: string, maxSize: number, alternativeText = "") {
            const image = document.createElement("img");
            super(image);
            this.source = url;
            image.style.maxWidth = maxSize + "px";
            image.style.maxHeight = maxSize + "px";
            image.alt = alternativeText;
            image.addEventListener("error", () => {
                if (image.getAttribute("src") !== Icon.placeholder) {
                    image.dataset["failed"] = url;
                    image.src = Icon.placeholder;
                    this.failed.raise();
                }
            });
            image.src = url;
            image.addEventListener("click", () => this.clicked.raise());
        }

        // Reachable with Tab; Enter and Space choose it like a click.
        makeChoosable(description: string): void {
            this.setAttribute("role", "button");
            this.setLabel(description);
            this.makeFocusable();
            this.element.style.cursor = "pointer";
        }

        // The address it was made with, even when the placeholder stands in for it.
        getSource(): string {
            return this.source;
        }
    }
}
