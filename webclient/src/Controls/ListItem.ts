/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    export class ListItem extends Control {
        readonly clicked = new Event0();

        constructor() {
            super(document.createElement("li"));
            this.element.addEventListener("click", () => this.clicked.raise());
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }
    }
}
