/// <reference path="Control.ts" />
namespace Marrowlume {
    // Text in a "span", "div" or "pre".
    export class Label extends Control {
        constructor(type: "span" | "div" | "pre") {
            super(document.createElement(type));
        }

        setText(text: string): void {
            this.element.textContent = text;
        }
    }
}
