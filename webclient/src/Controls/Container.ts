/// <reference path="Control.ts" />
namespace Marrowlume {
    export class Container extends Control {
        constructor() {
            super(document.createElement("div"));
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }

        // Before the first child.
        prependChild(child: Control): void {
            this.element.prepend(child.getElement());
        }

        removeFirstChild(): void {
            const first = this.element.firstChild;
            if (first !== null) {
                this.element.removeChild(first);
            }
        }
    }
}
