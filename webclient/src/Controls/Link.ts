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
            this.element.addEventListener("click", () => this.clicked.raise());
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }
    }
}
