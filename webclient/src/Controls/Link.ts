/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    export class Link extends Control {
        readonly clicked = new Event0();

        constructor() {
            super(document.createElement("a"));
            this.setTextDecoration("none");
            this.setColor("white");
            this.element.style.cursor = "pointer";
            this.setAttribute("role", "link");
            this.makeFocusable();
            this.element.addEventListener("click", () => this.clicked.raise());
        }

        // Still clickable, but Tab passes it by (for a second link to the same place).
        skipInTabOrder(): void {
            this.element.tabIndex = -1;
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }
    }
}
